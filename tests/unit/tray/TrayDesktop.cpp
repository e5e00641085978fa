/*
 * Sets up a throwaway X display and session bus, points this process at them and starts GTK there,
 * then offers helpers to run processes, wait and look at the screen. The constructor's order
 * matters: display and bus must be up and named in the environment before GTK starts. Waits after
 * that go through pumpUntil, which keeps the main loop turning so that this process can answer X
 * and D-Bus traffic meanwhile.
 */
#include "TrayDesktop.h"
#include <unistd.h>
#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include "platform/Files.h"
#include "platform/MainQueue.h"
#include <gdk/gdkx.h>
#include <gtk/gtkx.h>  // last: Xlib's macros clash with the core's names

namespace fs = std::filesystem;

namespace quillora::test {

namespace {

// Inside single quotes the shell treats everything literally except the quote itself, so each
// quote closes the string, adds an escaped one and reopens it: it's becomes 'it'\''s'.
std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Waits for the newline and not just for some text, since a half-written "9" of "99" would name
// the wrong display. Returns the line without its newline, or an empty string on timeout. It
// sleeps without pumping, as it runs before GTK is started.
std::string waitForFileLine(const fs::path& file, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < end) {
        if (auto text = files::read(file); text && text->find('\n') != std::string::npos) {
            return text->substr(0, text->find('\n'));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return "";
}

} // namespace

TrayDesktop& TrayDesktop::get() {
    static TrayDesktop* desktop = new TrayDesktop();  // lives until exit; its processes end with it
    // A static initializer runs once, so the exit handler is registered a single time, after the
    // desktop has been built. If the constructor throws, nothing is registered and the next get()
    // tries again.
    static bool cleanUp = [] {
        std::atexit([] { delete desktop; });
        return true;
    }();
    (void)cleanUp;
    return *desktop;
}

TrayDesktop::TrayDesktop() {
    // An array and not a literal, because mkdtemp writes the chosen name over the X's.
    char pattern[] = "/tmp/quillora-tray-XXXXXX";
    if (!mkdtemp(pattern)) throw std::runtime_error("no temporary folder");
    folder_ = pattern;

    // -displayfd picks a free display, so parallel suites never collide.
    fs::path display = folder_ / "display";
    // The server writes its display number to descriptor 3, which the shell has pointed at a file,
    // so it stays apart from the log output.
    xvfb_ = start({"/bin/sh", "-c",
                   "exec Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>" + shellQuote(display.string())},
                  folder_ / "xvfb.log");
    std::string number = waitForFileLine(display, 20);
    if (number.empty()) throw std::runtime_error("Xvfb did not start (is it installed?)");
    // The file holds the bare number: "99" becomes ":99". GTK reads the variable when it starts,
    // so it has to be set before gtk_init_check.
    setenv("DISPLAY", (":" + number).c_str(), 1);

    fs::path address = folder_ / "bus";
    // With --nofork the daemon stays the process that was launched, so stopping `bus_` stops the
    // daemon itself.
    bus_ = start({"/bin/sh", "-c",
                  "exec dbus-daemon --session --nofork --print-address=3 3>" + shellQuote(address.string())},
                 folder_ / "bus.log");
    busAddress_ = waitForFileLine(address, 20);
    if (busAddress_.empty()) throw std::runtime_error("dbus-daemon did not start");
    setenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.c_str(), 1);
    // Keeps GTK from loading its accessibility bridge, which would bring extra bus traffic.
    setenv("NO_AT_BRIDGE", "1", 1);
    // The desktop of the surrounding session must not influence the tests; TrayDropTest sets its
    // own value.
    unsetenv("XDG_CURRENT_DESKTOP");

    // Has to come before GTK is initialised. The helpers below use Xlib and GtkPlug, which work on
    // X11 only.
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("GTK could not open the display");
    queue_ = std::make_unique<GlibMainQueue>();
    MainQueue::install(queue_.get());
}

TrayDesktop::~TrayDesktop() {
    // The processes end first because their logs are in the folder. The error_code form of
    // remove_all keeps the destructor from throwing.
    stop(bus_);
    stop(xvfb_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

std::shared_ptr<Task> TrayDesktop::start(const std::vector<std::string>& command, const fs::path& log) {
    // "exec" makes the command replace the shell, so terminate() reaches the program itself.
    // {"trayer", "--edge"} becomes exec 'trayer' '--edge' followed by the redirections.
    std::string line = "exec";
    for (const std::string& part : command) line += " " + shellQuote(part);
    line += " >" + shellQuote(log.string()) + " 2>&1";
    TaskOptions options;
    options.executable = "/bin/sh";
    options.arguments = {"-c", line};
    return Task::launch(options);
}

void TrayDesktop::stop(std::shared_ptr<Task>& task) {
    if (!task) return;
    task->terminate();
    task->waitUntilExit();
    // Clears the caller's own pointer, so stopping the same variable again does nothing.
    task.reset();
}

bool TrayDesktop::trayRunning() const {
    Display* display = gdk_x11_display_get_xdisplay(gdk_display_get_default());
    // A tray claims the selection of its screen, here screen 0, so having an owner means a tray is
    // running.
    Atom selection = XInternAtom(display, "_NET_SYSTEM_TRAY_S0", False);
    return XGetSelectionOwner(display, selection) != None;
}

std::shared_ptr<Task> TrayDesktop::startTray() {
    auto tray = start({"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "48",
                       "--height", "24", "--SetDockType", "true"},
                      folder_ / "trayer.log");
    if (!pumpUntil([this] { return trayRunning(); })) {
        throw std::runtime_error("trayer did not take the system tray: " +
                                 files::read(folder_ / "trayer.log").value_or(""));
    }
    return tray;
}

std::shared_ptr<Task> TrayDesktop::startWatcher(const fs::path& record) {
    return start({"/usr/bin/python3", std::string(QUILLORA_SOURCE_DIR) + "/tests/desktop/support/fake_sni_watcher.py",
                  record.string()},
                 folder_ / "watcher.log");
}

bool TrayDesktop::pumpUntil(const std::function<bool()>& done, double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The condition is tested before the clock, so one that already holds returns true without
    // running the loop, and one that comes true during the last sleep still counts.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        // Handles everything that is ready without blocking, then the short sleep below keeps the
        // wait from using a full core.
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void TrayDesktop::pump(double seconds) {
    auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The extra second lets the condition end the wait and not the limit: for 0.2 the limit is
    // 1.2.
    pumpUntil([end] { return std::chrono::steady_clock::now() >= end; }, seconds + 1);
}

GtkWidget* trayPlug() {
    GList* windows = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* item = windows; item; item = item->next) {
        auto* widget = GTK_WIDGET(item->data);
        if (GTK_IS_PLUG(widget) && g_strcmp0(gtk_widget_get_name(widget), "quillora-tray") == 0) found = widget;
    }
    // Frees only the list; the widgets in it still belong to GTK.
    g_list_free(windows);
    return found;
}

bool trayDocked() {
    GtkWidget* plug = trayPlug();
    GtkWidget* icon = trayIconWidget();
    // The null checks must stay ahead of the calls that use the pointers. A widget without a
    // window has a geometry of 0 × 0 and fails the size test.
    return plug && gtk_plug_get_embedded(GTK_PLUG(plug)) && icon && gtk_widget_get_mapped(icon) &&
           rootGeometry(icon).width >= 16 && rootGeometry(icon).height >= 16 && rootGeometry(icon).y >= 0;
}

GtkWidget* trayIconWidget() {
    GtkWidget* plug = trayPlug();
    return plug ? gtk_bin_get_child(GTK_BIN(plug)) : nullptr;
}

GdkRectangle rootGeometry(GtkWidget* widget) {
    GdkRectangle area{};
    GdkWindow* window = gtk_widget_get_window(widget);
    if (!window) return area;
    gdk_window_get_origin(window, &area.x, &area.y);
    GtkAllocation allocation;
    gtk_widget_get_allocation(widget, &allocation);
    // A widget without a window of its own draws in its parent's, and its allocation is relative
    // to that. With the window at (1200, 0) and an allocation at (4, 4) the result is (1204, 4);
    // for a widget with its own window the origin is already the answer.
    if (!gtk_widget_get_has_window(widget)) {
        area.x += allocation.x;
        area.y += allocation.y;
    }
    area.width = allocation.width;
    area.height = allocation.height;
    return area;
}

std::vector<unsigned char> screenPixels(const GdkRectangle& area) {
    GdkPixbuf* pixbuf = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), area.x, area.y, area.width,
                                                   area.height);
    if (!pixbuf) return {};
    const guchar* bytes = gdk_pixbuf_read_pixels(pixbuf);
    // Copies before the pixbuf is released. Rows may be padded to the pixbuf's row stride, so the
    // length need not equal width × height × channels.
    std::vector<unsigned char> pixels(bytes, bytes + gdk_pixbuf_get_byte_length(pixbuf));
    g_object_unref(pixbuf);
    return pixels;
}

void xdotool(const std::vector<std::string>& arguments) {
    TaskOptions options;
    options.executable = "/usr/bin/xdotool";
    options.arguments = arguments;
    auto task = Task::launch(options);
    // Input sent by xdotool may land on this process's own windows, so its events have to be
    // handled while the tool is still running.
    TrayDesktop::pumpUntil([&] { return !task->isRunning(); }, 60);
}

} // namespace quillora::test
