/*
 * Prepares a copy of a bundle for release and reads back its version and checksums. copyBundle
 * makes the copy, then setVersion and normalizeModes change it in place, so they belong before
 * signing. Both version functions load Info.plist through readPlist, whose result owns the whole
 * property list tree. displayVersion and sha256OfFile change nothing on disk.
 */
#include "ReleaseBundle.h"

#include <plist/plist.h>

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <string_view>
#include <vector>
#include "platform/Cleanup.h"
#include "platform/Files.h"
#include "platform/Sha256.h"

namespace fs = std::filesystem;

namespace release {

namespace {

using Plist = quillora::Owned<void, plist_free>;

// The returned owner frees the whole tree, so nodes taken from it are valid only while it lives.
Plist readPlist(const fs::path& file) {
    auto text = quillora::files::read(file);
    if (!text) throw ReleaseProblem("cannot read " + file.string());
    plist_t root = nullptr;
    plist_from_memory(text->data(), static_cast<uint32_t>(text->size()), &root);
    // A failed parse leaves root null. A list whose root is an array or a string is refused too,
    // since the callers look up keys; plist_free accepts null, so one branch serves both cases.
    if (!root || plist_get_node_type(root) != PLIST_DICT) {
        plist_free(root);
        throw ReleaseProblem("no property list dictionary in " + file.string());
    }
    return Plist(root);
}

// A missing key and a value of another type both give nullopt, which lets the caller choose the
// default. libplist allocates the text for its caller, hence the copy and the free.
std::optional<std::string> stringValue(plist_t dict, const char* key) {
    plist_t node = plist_dict_get_item(dict, key);
    if (!node || plist_get_node_type(node) != PLIST_STRING) return std::nullopt;
    char* value = nullptr;
    plist_get_string_val(node, &value);
    if (!value) return std::nullopt;
    std::string text = value;
    std::free(value);
    return text;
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
    Plist root = readPlist(file);
    // The dictionary takes over the new node and replaces an existing value, so root frees both
    // strings later.
    plist_dict_set_item(root.get(), "CFBundleShortVersionString", plist_new_string(shortVersion.c_str()));
    plist_dict_set_item(root.get(), "CFBundleVersion", plist_new_string(build.c_str()));
    char* xml = nullptr;
    uint32_t size = 0;
    plist_to_xml(root.get(), &xml, &size);
    if (!xml) throw ReleaseProblem("cannot write " + file.string());
    std::string text(xml, size);
    std::free(xml);
    quillora::files::writeAtomically(file, text);
}

std::string displayVersion(const fs::path& bundle) {
    Plist root = readPlist(bundle / "Contents" / "Info.plist");
    std::string shortVersion = stringValue(root.get(), "CFBundleShortVersionString").value_or("0.0.0");
    std::string build = stringValue(root.get(), "CFBundleVersion").value_or("0");

    std::vector<std::string> pieces;
    size_t start = 0;
    while (true) {
        size_t end = shortVersion.find('.', start);
        // An empty piece, as in "1..2", reaches number and is refused there. "2.05.0" with build
        // "07" comes out as "2.5.0+7".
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
