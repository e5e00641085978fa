#pragma once
#include <filesystem>
#include <optional>
#include <string>

namespace quillora {

// An absolute URL, parsed once by a real URL parser. The scheme is reported in lower case (the
// parser folds it: "HTTP://h/" has the scheme "http"); the other parts as written, so rules that
// compare a host case-insensitively lower-case it themselves.
class Url {
public:
    // None when the text is not an absolute URL with a scheme.
    static std::optional<Url> parse(const std::string& text);
    static Url fromFilePath(const std::filesystem::path& path);

    const std::string& string() const { return text_; }
    std::optional<std::string> scheme() const;
    std::optional<std::string> host() const;  // without port or brackets; none when absent or empty
    std::optional<int> port() const;          // only when written in the URL
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;
    bool hasQuery() const;                    // an empty query ("?") counts as present
    bool hasFragment() const;                 // an empty fragment ("#") counts as present
    // Percent-decoded path; a trailing "/" is removed unless the path is just "/"; "" when there is none.
    std::string path() const;
    bool isFile() const;                      // scheme "file"
    std::filesystem::path filePath() const;   // decoded path of a file URL
    // The absolute local path a file address names, by the desktop's own reading of file addresses;
    // none for anything else: another scheme, a host other than "localhost", a relative path
    // ("file:a.pdf", "file:--x"), an encoded NUL or slash, a query or a fragment. Only such a path
    // may reach a program as a file argument.
    std::optional<std::filesystem::path> localFilePath() const;
    // None when the joined parts make no URL, as a path starting "//" does without a host, or one
    // not starting "/" after a host.
    std::optional<Url> appendingPathComponent(const std::string& component) const;

    bool operator==(const Url& other) const { return text_ == other.text_; }

private:
    explicit Url(std::string text) : text_(std::move(text)) {}
    std::string text_;
};

} // namespace quillora
