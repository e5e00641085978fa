/*
 * Makes a uniquely named folder, fills it with files and scripts on request and deletes it on
 * destruction, ignoring errors there because a destructor must not throw.
 */
#include "support/TemporaryFolder.h"
#include <cstdlib>
#include <stdexcept>
#include "support/FileHelpers.h"

namespace quillora::test {

namespace fs = std::filesystem;

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (fs::temp_directory_path() / "quillora-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern then holds the real name.
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    // Tests lock some folders down; open them again so that everything can go.
    for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
         it.increment(ignored)) {
        // is_directory follows links, so without the second test a link would change the
        // permissions of a folder outside. The increment enters a folder only after this.
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    }
    fs::remove_all(path_, ignored);
}

fs::path TemporaryFolder::write(const std::string& name, const std::string& content, mode_t mode) const {
    fs::path file = path_ / name;
    writeFile(file, content, mode);
    return file;
}

fs::path TemporaryFolder::script(const std::string& name, const std::string& body) const {
    return write(name, "#!/bin/sh\n" + body + "\n", 0755);
}

} // namespace quillora::test
