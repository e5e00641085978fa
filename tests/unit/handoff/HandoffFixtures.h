#pragma once
#include <filesystem>
#include <functional>
#include <string>
#include <vector>
#include <sys/stat.h>

namespace quillora::test {

// A fresh folder below the system's temporary folder, removed with everything in it at the end.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Sets an environment variable for the lifetime of the object and restores the old value after.
class ScopedVariable {
public:
    ScopedVariable(std::string name, const std::string& value);
    ~ScopedVariable();

private:
    std::string name_;
    bool had_ = false;
    std::string old_;
};

void writeFile(const std::filesystem::path& file, const std::string& bytes, mode_t mode = 0644);
std::string readFile(const std::filesystem::path& file);

// A /bin/sh script that writes its arguments, NUL-terminated, into <records>/<pid>.args (atomically
// by rename) and then runs `tail`.
std::string recordingScript(const std::filesystem::path& records, const std::string& tail = "exit 0");
// The argument lists of every call recorded in the folder.
std::vector<std::vector<std::string>> recordedCalls(const std::filesystem::path& records);

// Polls every 10 ms for up to a generous limit; true once the condition holds.
bool eventually(const std::function<bool()>& condition, double limitSeconds = 30);

// A bundle folder with Contents/Resources/orvik-send (and MacOS/Quillora) made of the given scripts.
std::filesystem::path makeBundle(const std::filesystem::path& parent, const std::string& tool,
                                 const std::string& executable = "#!/bin/sh\nexit 0\n");

} // namespace quillora::test
