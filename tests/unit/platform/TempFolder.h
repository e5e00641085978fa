/*
 * Provides a scratch folder that lives as long as its object, with helpers that fill it with files
 * and shell scripts, a function that reads a file whole, and a poll for conditions that come true
 * in time.
 */
#pragma once
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <thread>

namespace quillora::testing {

// A fresh folder below /tmp, removed with everything in it at the end of the test.
class TempFolder {
public:
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "quillora-platform-XXXXXX").string();
        // mkdtemp writes the chosen name over the X's, so it needs a modifiable buffer and not a
        // literal.
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    std::filesystem::path write(const std::string& name, const std::string& content, mode_t mode = 0644) const {
        std::filesystem::path file = path_ / name;
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << content;
        // The stream is closed at the end of the statement above, so even a mode without write
        // permission can be set here. chmod ignores the umask.
        chmod(file.c_str(), mode);
        return file;
    }
    std::filesystem::path script(const std::string& name, const std::string& body) const {
        return write(name, "#!/bin/sh\n" + body + "\n", 0755);
    }

private:
    std::filesystem::path path_;
};

inline std::string contentOf(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    // A file that cannot be opened reads as an empty string.
    return std::string(std::istreambuf_iterator<char>(stream), {});
}

// A bounded poll: true as soon as the condition holds, false after a generous limit.
inline bool eventually(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(20)) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Counts a condition that came true during the last sleep.
    return condition();
}

} // namespace quillora::testing
