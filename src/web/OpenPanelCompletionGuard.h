#pragma once
#include <functional>
#include <optional>
#include <vector>
#include "platform/Url.h"

namespace quillora {

// Hands the page's file-chooser answer to the engine exactly once. A guard that is dropped
// unanswered (a panel that went away without reporting) answers no value, so the page is never
// left waiting.
class OpenPanelCompletionGuard {
public:
    using Handler = std::function<void(std::optional<std::vector<Url>>)>;

    explicit OpenPanelCompletionGuard(Handler completion);
    ~OpenPanelCompletionGuard();
    OpenPanelCompletionGuard(const OpenPanelCompletionGuard&) = delete;
    OpenPanelCompletionGuard& operator=(const OpenPanelCompletionGuard&) = delete;

    void operator()(std::optional<std::vector<Url>> result);

private:
    bool done = false;
    Handler handler;
};

} // namespace quillora
