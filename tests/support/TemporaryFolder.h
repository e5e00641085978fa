#pragma once
#include <sys/types.h>
#include <filesystem>
#include <string>

namespace quillora::test {

// A fresh folder below the system's temporary folder, removed with everything in it at the end.
class TemporaryFolder {
public:
    TemporaryFolder();
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    // A file below the folder with `content`; its folders are made as needed.
    std::filesystem::path write(const std::string& name, const std::string& content, mode_t mode = 0644) const;
    // An executable /bin/sh script below the folder.
    std::filesystem::path script(const std::string& name, const std::string& body) const;

private:
    std::filesystem::path path_;
};

} // namespace quillora::test
