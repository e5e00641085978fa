/*
 * Gives the handoff tests a bundle whose programs are shell scripts, and a way to read back how
 * they were called. Each run leaves one file in a records folder, which recordedCalls turns into
 * an argument list.
 */
#include "HandoffFixtures.h"
#include "handoff/Workflow.h"

namespace quillora::test {

std::string recordingScript(const std::filesystem::path& records, const std::string& tail) {
    std::string folder = Workflow::singleQuoted(records.string());
    return "#!/bin/sh\n"
           "for a do printf '%s\\0' \"$a\"; done > " + folder + "/$$.tmp\n"
           "mv " + folder + "/$$.tmp " + folder + "/$$.args\n" + tail + "\n";
}

// Directory order is unspecified, so the calls come in no particular order; a missing folder gives
// an empty list.
std::vector<std::vector<std::string>> recordedCalls(const std::filesystem::path& records) {
    std::vector<std::vector<std::string>> calls;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(records, ignored)) {
        // A run still being written has a .tmp file, which is passed over.
        if (entry.path().extension() != ".args") continue;
        std::string bytes = readFile(entry.path());
        std::vector<std::string> arguments;
        std::size_t start = 0;
        // "a\0\0" gives "a" and an empty argument; an empty file gives a call without arguments.
        for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
            arguments.push_back(bytes.substr(start, end - start));
        calls.push_back(arguments);
    }
    return calls;
}

std::filesystem::path makeBundle(const std::filesystem::path& parent, const std::string& tool,
                                 const std::string& executable) {
    std::filesystem::path bundle = parent / "Quillora.app";
    writeFile(bundle / "Contents" / "Resources" / "orvik-send", tool, 0755);
    writeFile(bundle / "Contents" / "MacOS" / "Quillora", executable, 0755);
    return bundle;
}

} // namespace quillora::test
