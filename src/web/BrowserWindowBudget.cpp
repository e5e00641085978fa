#include "web/BrowserWindowBudget.h"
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

} // namespace quillora
