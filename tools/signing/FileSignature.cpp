/*
 * Makes a detached signature for a single file and converts signature bytes to hexadecimal text
 * and back. `signFile` holds the whole file in memory, signs it and writes text in the form
 * `signatureFromHex` accepts, line feed included.
 */
#include "FileSignature.h"
#include <sys/stat.h>
#include "Ed25519.h"
#include "platform/Files.h"

namespace codesign {

std::string toHex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 0x0f];
    }
    return text;
}

std::optional<std::string> signatureFromHex(const std::string& text) {
    std::string digits = text;
    // Just one line feed is dropped: 128 digits followed by a carriage return and a line feed
    // leave 129 characters and are refused.
    if (!digits.empty() && digits.back() == '\n') digits.pop_back();
    if (digits.size() != 128) return std::nullopt;
    auto value = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string bytes;
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        int high = value(digits[i]), low = value(digits[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        // For "a3" this is 10 * 16 + 3 = 163, the byte 0xa3.
        bytes += static_cast<char>(high * 16 + low);
    }
    return bytes;
}

void signFile(const std::filesystem::path& file, const std::filesystem::path& keyFile) {
    auto bytes = quillora::files::read(file);
    if (!bytes) throw KeyProblem("cannot read " + file.string());
    SigningKey key(keyFile);
    // Appended to the full name, so `a.deb` becomes `a.deb.sig` and keeps its own extension.
    std::filesystem::path signature = file.string() + ".sig";
    quillora::files::writeAtomically(signature, toHex(key.sign(*bytes)) + "\n");
    std::filesystem::permissions(signature, std::filesystem::perms(0644));
}

} // namespace codesign
