#pragma once
#include <optional>
#include <vector>
#include "platform/Geometry.h"
#include "platform/Menu.h"

namespace quillora {

class Window;

enum class ActivationPolicy { Regular, Accessory };

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationWillTerminate() = 0;
};

// The running application: activation, termination, screens and the main menu.
class Application {
public:
    virtual ~Application() = default;
    virtual void setDelegate(ApplicationDelegate* delegate) = 0;
    virtual void setActivationPolicy(ActivationPolicy policy) = 0;
    virtual void activateIgnoringOtherApps() = 0;
    // Runs applicationWillTerminate once, then ends the process (also from inside a modal alert).
    virtual void terminate() = 0;
    // Primary screen first.
    virtual std::vector<Screen> screens() = 0;
    virtual std::optional<Screen> mainScreen() = 0;
    virtual void setMainMenu(const Menu& menu) = 0;
    virtual Window* keyWindow() = 0;
};

} // namespace quillora
