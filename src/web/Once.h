#pragma once
#include <functional>
#include <optional>
#include <vector>
#include "platform/Url.h"

namespace quillora {

// Hands the page's file-chooser answer to the engine exactly once. A guard that is dropped
// unanswered (a panel that went away without reporting) answers no value, so the page is never
// left waiting.
class Once {
public:
    using Handler = std::function<void(std::optional<std::vector<Url>>)>;

    explicit Once(Handler handler);
    ~Once();
    Once(const Once&) = delete;
    Once& operator=(const Once&) = delete;

    void operator()(std::optional<std::vector<Url>> result);

private:
    bool done = false;
    Handler handler;
};

} // namespace quillora
