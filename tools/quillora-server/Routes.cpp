/*
 * Answers a request path with a ready-made reply: fixed JSON for three paths, otherwise an entry
 * of the embeddedPages table. The fixed paths are tested first, then the index page, the
 * attachment form and plain page names. page returns nullopt for an unknown name, which answer
 * turns into a 404. No state changes between calls, so the reply depends on the path alone.
 */
#include "Routes.h"
#include <map>
#include <optional>
#include "EmbeddedPages.h"

namespace quillora::server {

namespace {

const char* contentTypeFor(const std::string& name) {
    static const std::map<std::string, const char*> types = {
        {".html", "text/html; charset=utf-8"}, {".css", "text/css; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"}, {".json", "application/json"},
        {".svg", "image/svg+xml"}, {".png", "image/png"}, {".jpg", "image/jpeg"},
        {".pdf", "application/pdf"}, {".txt", "text/plain; charset=utf-8"},
    };
    // The last dot counts, so "a.min.js" is looked up as ".js". Case matters: ".PNG" gets the
    // general type.
    auto dot = name.rfind('.');
    if (dot == std::string::npos) return "application/octet-stream";
    auto it = types.find(name.substr(dot));
    return it == types.end() ? "application/octet-stream" : it->second;
}

std::optional<Reply> page(const std::string& name) {
    // An entry with a null name ends the table.
    for (const auto* entry = embeddedPages; entry->name; ++entry) {
        if (name != entry->name) continue;
        // The size is passed along because the data of an image or PDF can hold zero bytes, which
        // would otherwise end the string early.
        return Reply{200, contentTypeFor(name), std::string(reinterpret_cast<const char*>(entry->data), entry->size)};
    }
    return std::nullopt;
}

// Offers a release older than any real build, so an update check here never finds anything.
const char* manifest = R"({
  "quillora": {
    "version": "0.0.1",
    "macos": {
      "version": "0.0.1",
      "url": "http://127.0.0.1:8765/Quillora-0.0.1.zip",
      "sha256": "1111111111111111111111111111111111111111111111111111111111111111"
    }
  }
}
)";

Reply notFound() { return {404, "text/plain; charset=utf-8", "Not found\n"}; }

} // namespace

Reply answer(const std::string& path) {
    if (path == "/v1/onboarding") return {200, "application/json", R"({"onboarded":true})" "\n"};
    if (path == "/v1/workstation")
        return {200, "application/json", R"({"workstation":"Quillora stand-in","lanWorkstationsEnabled":false})" "\n"};
    if (path == "/versions.json") return {200, "application/json", manifest};
    // The empty path must be answered by here, since substr(1) further down would throw on it.
    if (path == "/" || path.empty()) return page("index.html").value_or(notFound());

    // "/attachment/<page>": the same file, but to be saved rather than shown.
    const std::string attachment = "/attachment/";
    // rfind from position 0 can match only at the start, so this is a prefix test.
    if (path.rfind(attachment, 0) == 0) {
        auto name = path.substr(attachment.size());
        if (name.find('/') != std::string::npos) return notFound();
        auto found = page(name);
        if (!found) return notFound();
        // The name equals a table entry by now, so no other text from the request enters the
        // header.
        found->contentDisposition = "Attachment; filename=\"" + name + "\"";
        return *found;
    }

    // One path component: the page of that name, or with ".html" added ("/anzeige", "/test-call").
    auto name = path.substr(1);
    if (name.find('/') != std::string::npos) return notFound();
    // The exact name goes first: "/test-call.html" is found here, "/test-call" only by the next
    // lookup.
    if (auto found = page(name)) return *found;
    if (auto found = page(name + ".html")) return *found;
    return notFound();
}

} // namespace quillora::server
