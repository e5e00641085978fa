#pragma once
#include <cstdint>
#include <optional>

namespace quillora {

// How often a page may start the default browser through new-window requests: once per press of
// a key or mouse button of the user in the asking view, and not for a press that already opened
// one of the application's own windows. A page that opens windows from a loop, a
// timer or on load gets at most the one window of the user's last press, and none before the
// user has pressed anything.
class BrowserWindowBudget {
public:
    // True when a new window for the browser may open now; `userInput` numbers the user's last
    // press in the asking view (0 for none). Presses are numbered in order across all views, so
    // an older press never opens a window after a newer one did.
    bool spend(std::uint64_t userInput);
    // A window of the application's own opened for this press: the press is used.
    void used(std::uint64_t userInput);

private:
    std::uint64_t lastSpent_ = 0;
    std::uint64_t lastLogged_ = UINT64_MAX;
};

// How many finished downloads open (and show their folder) by themselves: one per press of the
// user in the view that started them, and one before any press; the rest are only saved.
class DownloadOpenBudget {
public:
    bool spend(std::uint64_t userInput);

private:
    std::optional<std::uint64_t> lastSpent_;
    bool loggedSinceSpent_ = false;
};

} // namespace quillora
