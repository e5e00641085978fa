#include "web/BrowserWindowBudget.h"
#include <utility>
#include "platform/Log.h"

namespace quillora {

bool BrowserWindowBudget::spend(std::uint64_t userInput) {
    if (userInput != 0 && userInput > lastSpent_) {
        lastSpent_ = userInput;
        return true;
    }
    // One line per press, however many windows the page asks for.
    if (lastLogged_ != userInput) {
        lastLogged_ = userInput;
        log::info("web", "a page's further new windows for the browser were refused: ",
                  userInput ? "one per click or key press" : "no click or key press yet");
    }
    return false;
}

void BrowserWindowBudget::used(std::uint64_t userInput) {
    if (userInput > lastSpent_) lastSpent_ = userInput;
}

bool DownloadOpenBudget::spend(std::uint64_t userInput) {
    if (!lastSpent_ || userInput > *lastSpent_) {
        lastSpent_ = userInput;
        loggedSinceSpent_ = false;
        return true;
    }
    if (!std::exchange(loggedSinceSpent_, true))
        log::info("web", "a page's further downloads were saved without opening them: one per click or key press");
    return false;
}

} // namespace quillora
