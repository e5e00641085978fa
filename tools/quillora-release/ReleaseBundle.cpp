#include "ReleaseBundle.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>
#include "platform/Files.h"
#include "platform/PropertyList.h"
#include "platform/Sha256.h"

namespace fs = std::filesystem;

namespace release {

namespace {

quillora::PlistDict readPlist(const fs::path& file) {
    auto parsed = quillora::plist::readFile(file);
    auto* dict = parsed ? std::get_if<quillora::PlistDict>(&parsed->value) : nullptr;
    if (!dict) throw ReleaseProblem("no property list dictionary in " + file.string());
    return std::move(*dict);
}

std::optional<std::string> stringValue(const quillora::PlistDict& dict, const char* key) {
    auto found = dict.find(key);
    if (found == dict.end()) return std::nullopt;
    const auto* value = std::get_if<std::string>(&found->second.value);
    if (!value) return std::nullopt;
    return *value;
}

// A non-negative decimal number, written without leading zeros.
std::string number(const std::string& text, const std::string& whole) {
    std::uint64_t value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first non-digit without an error, so the end must be checked as
    // well. "007" becomes "7"; "", "-1", "1a" and a number above 64 bits are refused.
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw ReleaseProblem("not a version: " + whole);
    return std::to_string(value);
}

} // namespace

void copyBundle(const fs::path& bundle, const fs::path& copy) {
    if (!fs::is_directory(bundle / "Contents")) throw ReleaseProblem("not a bundle: " + bundle.string());
    fs::copy(bundle, copy, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    fs::remove_all(copy / "Contents" / "_CodeSignature");
}

void normalizeModes(const fs::path& bundle) {
    fs::permissions(bundle, fs::perms(0755));
    for (const auto& entry : fs::recursive_directory_iterator(bundle)) {
        auto status = entry.symlink_status();
        // fs::permissions follows links, so without this skip the mode of the link's target would
        // change, perhaps outside the bundle.
        if (fs::is_symlink(status)) continue;
        if (fs::is_directory(status)) {
            fs::permissions(entry.path(), fs::perms(0755));
            continue;
        }
        // One execute bit is enough: 0700 becomes 0755, while 0640 becomes 0644.
        bool executable = (status.permissions() & (fs::perms::owner_exec | fs::perms::group_exec |
                                                   fs::perms::others_exec)) != fs::perms::none;
        fs::permissions(entry.path(), fs::perms(executable ? 0755 : 0644));
    }
}

void setVersion(const fs::path& bundle, const std::string& shortVersion, const std::string& build) {
    fs::path file = bundle / "Contents" / "Info.plist";
    quillora::PlistDict root = readPlist(file);
    root.insert_or_assign("CFBundleShortVersionString", shortVersion);
    root.insert_or_assign("CFBundleVersion", build);
    auto text = quillora::plist::toXml(root);
    if (!text) throw ReleaseProblem("cannot write " + file.string());
    quillora::files::writeAtomically(file, *text);
}

std::string displayVersion(const fs::path& bundle) {
    quillora::PlistDict root = readPlist(bundle / "Contents" / "Info.plist");
    std::string shortVersion = stringValue(root, "CFBundleShortVersionString").value_or("0.0.0");
    std::string build = stringValue(root, "CFBundleVersion").value_or("0");

    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        size_t end = shortVersion.find('.', start);
        pieces.push_back(number(shortVersion.substr(start, end - start), shortVersion));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    if (pieces.size() != 3) throw ReleaseProblem("not a version of three numbers: " + shortVersion);
    std::string text = pieces[0] + "." + pieces[1] + "." + pieces[2];
    std::string buildNumber = number(build, build);
    if (buildNumber != "0") text += "+" + buildNumber;
    return text;
}

std::string sha256OfFile(const fs::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) throw ReleaseProblem("cannot read " + file.string());
    quillora::Sha256 digest;
    std::vector<char> buffer(1 << 20);
    while (stream) {
        stream.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        // The last read usually falls short and sets the fail bit, yet gcount still tells how many
        // bytes arrived, so the digest is updated before the loop tests the stream. An empty file
        // gives the digest of no bytes.
        digest.update(std::string_view(buffer.data(), static_cast<size_t>(stream.gcount())));
    }
    // The end of the file also sets the fail bit; only bad() tells a real read error apart.
    if (stream.bad()) throw ReleaseProblem("cannot read " + file.string());
    return digest.hex();
}

} // namespace release
