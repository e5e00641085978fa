#pragma once
#include <gtk/gtk.h>
#include <functional>
#include <optional>
#include <string>
#include <vector>
#include "platform/Application.h"

namespace quillora {

class GtkHostWindow;

// The running application on GTK: the taskbar entry is the main window's (its skip-taskbar hint),
// screens are the monitors' work areas (primary first), and the main menu has no visible form:
// only its items with an action and a key equivalent (Ctrl+Q) are bound, in every window.
class GtkApplicationShell : public Application {
public:
    void setDelegate(ApplicationDelegate* delegate) override { delegate_ = delegate; }
    void setTaskbarEntry(TaskbarEntry entry) override;
    void activateIgnoringOtherApps() override;
    void terminate() override;
    std::vector<Screen> screens() override;
    std::optional<Screen> mainScreen() override;
    void setMainMenu(const Menu& menu) override;
    Window* keyWindow() override;

    TaskbarEntry taskbarEntry() const { return taskbarEntry_; }

    // Where the startup notification id of a later launch (handed over on the session bus) is read.
    void setStartupIdSource(std::function<std::optional<std::string>()> source) { startupIdSource_ = std::move(source); }
    // Takes a startup id that has not been taken yet: its time lets the next window come forward,
    // and the launch feedback ends.
    void takeStartupId();

    // For the host windows.
    void windowCreated(GtkHostWindow* window);
    void windowDestroyed(GtkHostWindow* window);
    void windowFocused(GtkHostWindow* window);
    // True when the key press ran a bound menu item.
    bool handleKeyPress(const GdkEventKey& event);

private:
    struct KeyBinding {
        guint keyval;
        GdkModifierType modifiers;
        std::function<void()> perform;
    };
    void collectBindings(const Menu& menu);

    ApplicationDelegate* delegate_ = nullptr;
    TaskbarEntry taskbarEntry_ = TaskbarEntry::Shown;
    bool terminating_ = false;
    std::vector<GtkHostWindow*> windows_;
    GtkHostWindow* lastFocused_ = nullptr;
    std::vector<KeyBinding> bindings_;
    std::function<std::optional<std::string>()> startupIdSource_;
    std::string takenStartupId_;
};

} // namespace quillora
