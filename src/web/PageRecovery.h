#pragma once
#include <chrono>
#include <functional>
#include <map>
#include <utility>

namespace quillora {

// What a window does when its web process ends: the first end loads the page again; another
// within `soon` of the previous one shows the failed page instead, so that a page that takes its
// process down at once does not loop.
class PageRecovery {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    enum class Outcome { Reload, ShowFailedPage };
    static constexpr std::chrono::seconds soon{60};

    explicit PageRecovery(Clock now = std::chrono::steady_clock::now) : now_(std::move(now)) {}

    // The web process of window `window` (any key the caller keeps apart) ended now.
    Outcome processEnded(int window);

private:
    Clock now_;
    std::map<int, std::chrono::steady_clock::time_point> lastEnd_;
};

// Lets a page's repeated request through once at a time: while the answer to one is open, and
// for `quiet` after it was answered, more from the same page do nothing.
class RepeatedRequestGuard {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds quiet{10};

    explicit RepeatedRequestGuard(Clock now = std::chrono::steady_clock::now) : now_(std::move(now)) {}

    // True when a request of `page` may go on now; it is then open until answered(page).
    bool begin(const void* page);
    void answered(const void* page);

private:
    struct State {
        bool open = false;
        std::chrono::steady_clock::time_point answeredAt;
    };
    Clock now_;
    std::map<const void*, State> pages_;
};

} // namespace quillora
