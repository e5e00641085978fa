#pragma once
#include <optional>
#include <vector>
#include "platform/Geometry.h"
#include "platform/Menu.h"

namespace quillora {

class Window;

// Whether the main window has an entry in the taskbar: shown while it is in use, hidden while the
// application lives in the tray alone.
enum class TaskbarEntry { Shown, Hidden };

class ApplicationDelegate {
public:
    virtual ~ApplicationDelegate() = default;
    virtual void applicationWillTerminate() = 0;
};

// The running application: the main window's taskbar entry, activation, termination, screens and
// the main menu.
class Application {
public:
    virtual ~Application() = default;
    virtual void setDelegate(ApplicationDelegate* delegate) = 0;
    virtual void setTaskbarEntry(TaskbarEntry entry) = 0;
    // Brings the application forward: here, completes a pending startup notification and presents
    // the window the user worked in last, if it is shown.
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
