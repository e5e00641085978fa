#include "platform/linux/gtk/webkit/WebKitContentRules.h"
#include <map>
#include <memory>
#include <vector>
#include "platform/Log.h"
#include "platform/Sha256.h"

namespace quillora::webKitContentRules {

namespace {

struct Entry {
    bool compiled = false;
    WebKitUserContentFilter* filter = nullptr;  // owned; none when compiling failed
    std::vector<std::function<void(WebKitUserContentFilter*)>> waiting;
};

std::filesystem::path& folder() {
    static std::filesystem::path path;
    return path;
}

// Entries live as long as the process, like the views that use them.
std::map<std::string, Entry>& entries() {
    static std::map<std::string, Entry> all;
    return all;
}

WebKitUserContentFilterStore* store() {
    static WebKitUserContentFilterStore* shared = [] {
        std::filesystem::path path = folder();
        if (path.empty()) path = std::filesystem::temp_directory_path() / "quillora-content-rules";
        return webkit_user_content_filter_store_new(path.c_str());
    }();
    return shared;
}

struct Compilation {
    std::string rules;
    std::string identifier;
};

void finish(const std::string& rules, WebKitUserContentFilter* filter) {
    Entry& entry = entries()[rules];
    entry.compiled = true;
    entry.filter = filter;
    auto waiting = std::move(entry.waiting);
    for (auto& ready : waiting) ready(filter);
}

void onSaved(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Compilation> compilation(static_cast<Compilation*>(data));
    g_autoptr(GError) error = nullptr;
    WebKitUserContentFilter* filter =
        webkit_user_content_filter_store_save_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
    if (!filter) log::error("web", "content rules could not be compiled: ", error ? error->message : "no reason given");
    finish(compilation->rules, filter);
}

// A compiled form kept from an earlier launch is read instead of compiling again (which held the
// first page back); none yet, or one the engine no longer reads, is compiled anew.
void onLoaded(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Compilation> compilation(static_cast<Compilation*>(data));
    g_autoptr(GError) error = nullptr;
    WebKitUserContentFilter* filter =
        webkit_user_content_filter_store_load_finish(WEBKIT_USER_CONTENT_FILTER_STORE(source), result, &error);
    if (filter) return finish(compilation->rules, filter);
    g_autoptr(GBytes) bytes = g_bytes_new(compilation->rules.data(), compilation->rules.size());
    std::string identifier = compilation->identifier;
    webkit_user_content_filter_store_save(WEBKIT_USER_CONTENT_FILTER_STORE(source), identifier.c_str(), bytes, nullptr,
                                          onSaved, compilation.release());
}

} // namespace

void setFolder(const std::filesystem::path& path) { folder() = path; }

void request(const std::string& rules, std::function<void(WebKitUserContentFilter*)> ready) {
    Entry& entry = entries()[rules];
    if (entry.compiled) return ready(entry.filter);
    bool first = entry.waiting.empty();
    entry.waiting.push_back(std::move(ready));
    if (!first) return;
    // One identifier per rule text: a changed rule set never reuses another one's compiled form.
    std::string identifier = "rules-" + Sha256::hexOf(rules);
    webkit_user_content_filter_store_load(store(), identifier.c_str(), nullptr, onLoaded,
                                          new Compilation{rules, identifier});
}

} // namespace quillora::webKitContentRules
