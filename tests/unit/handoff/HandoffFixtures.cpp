#include "HandoffFixtures.h"
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include "handoff/Workflow.h"

namespace quillora::test {

TemporaryFolder::TemporaryFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillora-handoff-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TemporaryFolder::~TemporaryFolder() {
    std::error_code ignored;
    // Tests lock some folders down; open them again so that everything can go.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        if (it->is_directory(ignored) && !it->is_symlink(ignored))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ignored);
    }
    std::filesystem::remove_all(path_, ignored);
}

ScopedVariable::ScopedVariable(std::string name, const std::string& value) : name_(std::move(name)) {
    if (const char* old = std::getenv(name_.c_str())) {
        had_ = true;
        old_ = old;
    }
    setenv(name_.c_str(), value.c_str(), 1);
}

ScopedVariable::~ScopedVariable() {
    if (had_) setenv(name_.c_str(), old_.c_str(), 1);
    else unsetenv(name_.c_str());
}

void writeFile(const std::filesystem::path& file, const std::string& bytes, mode_t mode) {
    std::filesystem::create_directories(file.parent_path());
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << bytes;
        if (!out) throw std::runtime_error("cannot write " + file.string());
    }
    std::filesystem::permissions(file, static_cast<std::filesystem::perms>(mode));
}

std::string readFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

std::string recordingScript(const std::filesystem::path& records, const std::string& tail) {
    std::string folder = Workflow::singleQuoted(records.string());
    return "#!/bin/sh\n"
           "for a do printf '%s\\0' \"$a\"; done > " + folder + "/$$.tmp\n"
           "mv " + folder + "/$$.tmp " + folder + "/$$.args\n" + tail + "\n";
}

std::vector<std::vector<std::string>> recordedCalls(const std::filesystem::path& records) {
    std::vector<std::vector<std::string>> calls;
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(records, ignored)) {
        if (entry.path().extension() != ".args") continue;
        std::string bytes = readFile(entry.path());
        std::vector<std::string> arguments;
        std::size_t start = 0;
        for (std::size_t end; (end = bytes.find('\0', start)) != std::string::npos; start = end + 1)
            arguments.push_back(bytes.substr(start, end - start));
        calls.push_back(arguments);
    }
    return calls;
}

bool eventually(const std::function<bool()>& condition, double limitSeconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(limitSeconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::filesystem::path makeBundle(const std::filesystem::path& parent, const std::string& tool,
                                 const std::string& executable) {
    std::filesystem::path bundle = parent / "Quillora.app";
    writeFile(bundle / "Contents" / "Resources" / "orvik-send", tool, 0755);
    writeFile(bundle / "Contents" / "MacOS" / "Quillora", executable, 0755);
    return bundle;
}

} // namespace quillora::test
