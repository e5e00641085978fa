#pragma once
// Real folders, real processes and real runs of the update scripts for the apply tests.
#include <gtest/gtest.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include "platform/Task.h"
#include "support/Eventually.h"
#include "support/FileHelpers.h"
#include "support/TemporaryFolder.h"
#include "update/Apply.h"

namespace quillora::test::apply {

namespace fs = std::filesystem;

// Every entry below `root` with its type, mode, owner and content or link target: equal snapshots
// mean the trees are equal byte for byte.
inline std::string snapshot(const fs::path& root) {
    std::map<std::string, std::string> entries;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        struct stat info {};
        lstat(it->path().c_str(), &info);
        std::ostringstream entry;
        entry << std::oct << (info.st_mode & 0177777) << std::dec << " uid " << info.st_uid << " ";
        if (S_ISLNK(info.st_mode)) entry << "-> " << fs::read_symlink(it->path()).string();
        else if (S_ISREG(info.st_mode)) entry << readFile(it->path());
        entries[fs::relative(it->path(), root).string()] = entry.str();
    }
    std::string result;
    for (const auto& [name, entry] : entries) result += name + ": " + entry + "\n";
    return result;
}

// A bundle whose executable appends its version to the file named by $QUILLORA_TEST_STARTS.
inline void makeBundle(const fs::path& app, const std::string& version) {
    writeFile(app / "Contents/Info.plist", "<plist><dict><key>CFBundleShortVersionString</key><string>" +
                                               version + "</string></dict></plist>\n");
    writeFile(app / "Contents/MacOS/Quillora",
              "#!/bin/sh\nprintf '%s\\n' '" + version + "' >>\"$QUILLORA_TEST_STARTS\"\n", 0755);
    writeFile(app / "Contents/Resources/data.txt", "resource of " + version + "\n");
    fs::create_symlink("data.txt", app / "Contents/Resources/link.txt");
}

// Programs that stand in for system tools on PATH; each records its arguments.
inline void makeStandIns(const fs::path& folder) {
    // sleep only counts its calls unless a test wants real waiting.
    writeFile(folder / "sleep",
              "#!/bin/sh\nprintf '%s\\n' \"$*\" >>\"$QUILLORA_TEST_SLEEPS\"\n"
              "[ -z \"$QUILLORA_TEST_REAL_SLEEP\" ] || exec /bin/sleep \"$@\"\n",
              0755);
    writeFile(folder / "zenity",
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >>\"$QUILLORA_TEST_ZENITY\"\n"
              "exit \"${QUILLORA_TEST_ZENITY_STATUS:-0}\"\n",
              0755);
    writeFile(folder / "notify-send",
              "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >>\"$QUILLORA_TEST_NOTIFY\"\n",
              0755);
}

// A failing stand-in for cp copies a little first, as a copy cut short would; one for mv does nothing.
inline void makeFailingTool(const fs::path& folder, const std::string& name) {
    std::string partialCopy = "for last; do :; done\nmkdir -p \"$last/Contents\" && echo partial >\"$last/Contents/partial\"\n";
    writeFile(folder / name, "#!/bin/sh\n" + (name == "cp" ? partialCopy : "") + "exit 1\n", 0755);
}

// The id of a process that has ended and been reaped.
inline pid_t endedProcess() {
    auto task = Task::launch({.executable = "/bin/true", .arguments = {}});
    task->waitUntilExit();
    return task->processIdentifier();
}

} // namespace quillora::test::apply
