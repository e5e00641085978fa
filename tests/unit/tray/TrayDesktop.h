#pragma once
#include <gtk/gtk.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>
#include "platform/Task.h"
#include "platform/linux/GlibMainQueue.h"

namespace quillora::test {

// A private desktop for the tray tests: an Xvfb display and a session bus of this process
// alone (suites run side by side, and only one tray and one watcher can own their names), with
// GTK started on it and the GLib main queue installed. Made once per process.
class TrayDesktop {
public:
    static TrayDesktop& get();

    // Runs the GLib main loop until `done` holds; false after `seconds` without it.
    static bool pumpUntil(const std::function<bool()>& done, double seconds = 20);
    // Runs the main loop for a while, so posted work and X events get handled.
    static void pump(double seconds);

    // trayer, an XEmbed system tray; waits until it owns the tray selection.
    std::shared_ptr<Task> startTray();
    // The fake StatusNotifierWatcher; it writes its registrations to `record`.
    std::shared_ptr<Task> startWatcher(const std::filesystem::path& record);
    // A process whose standard output and error go to `log`.
    std::shared_ptr<Task> start(const std::vector<std::string>& command, const std::filesystem::path& log);
    // Ends a process and waits for it.
    static void stop(std::shared_ptr<Task>& task);

    bool trayRunning() const;
    const std::filesystem::path& folder() const { return folder_; }
    const std::string& busAddress() const { return busAddress_; }
    GlibMainQueue& queue() { return *queue_; }

    ~TrayDesktop();

private:
    TrayDesktop();
    std::filesystem::path folder_;
    std::shared_ptr<Task> xvfb_;
    std::shared_ptr<Task> bus_;
    std::string busAddress_;
    std::unique_ptr<GlibMainQueue> queue_;
};

// The toplevel GtkPlug of the XEmbed icon, or none.
GtkWidget* trayPlug();
// Whether the plug is embedded in a tray and shown there.
bool trayDocked();
// The plug's child that takes clicks and drops.
GtkWidget* trayIconWidget();
// Root-window geometry of a realized widget.
GdkRectangle rootGeometry(GtkWidget* widget);
// Pixels of a root-window area, to see what is drawn there.
std::vector<unsigned char> screenPixels(const GdkRectangle& area);
// Runs xdotool with the arguments to its end while the main loop keeps running.
void xdotool(const std::vector<std::string>& arguments);

} // namespace quillora::test
