#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>
#include "app/AppDelegate.h"
#include "app/CommandLine.h"
#include "base/Configuration.h"
#include "platform/Bundle.h"
#include "platform/LaunchSteps.h"
#include "platform/Log.h"
#include "platform/linux/DBusSingleInstance.h"
#include "platform/linux/GlibLog.h"
#include "platform/linux/MemoryPressureMonitor.h"
#include "platform/linux/TerminationSignals.h"
#include "platform/linux/gtk/GtkPlatform.h"
#include "platform/linux/gtk/webkit/WebKitContext.h"
#include "platform/linux/gtk/webkit/WebKitMemoryPressure.h"
#include "web/OutsideDocumentRules.h"
#include "web/WebWindows.h"

namespace quillora {
// The one controller, alive for the whole run; timers and observers hold it weakly.
std::shared_ptr<AppDelegate> appDelegate;
} // namespace quillora

namespace {

using namespace quillora;

bool startGtk(int& argc, char**& argv) {
    // Window placement and the XEmbed tray need X11 (XWayland on Wayland sessions).
    gdk_set_allowed_backends("x11");
    if (gtk_init_check(&argc, &argv)) return true;
    log::info("app", "no X11 display; trying the other display backends");
    gdk_set_allowed_backends(nullptr);
    return gtk_init_check(&argc, &argv);
}

struct Launch {
    std::shared_ptr<AppDelegate> delegate;
    std::vector<Url> files;
};

gboolean finishLaunching(gpointer data) {
    std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
    launch->delegate->openWhenLaunched(std::move(launch->files));
    launch->delegate->applicationDidFinishLaunching();
    return G_SOURCE_REMOVE;
}

// The version of the bundle this executable belongs to, as the update check compares it.
std::string bundleVersion() {
    return Bundle::main().infoString("CFBundleShortVersionString").value_or(QUILLORA_VERSION);
}

// Windows carry the application's icon, also in a copy that no icon theme knows. Decoding the SVG
// loads its decoder, and loading a library holds up every thread of the process that loads one or
// starts a thread; during the launch that is the engine bringing up the first page. So it is decoded
// on a thread once the first page has usually loaded, and the windows take the icon when it is ready.
constexpr guint windowIconDelayMs = 1500;

// On a worker thread of the task.
void decodeWindowIcon(GTask* task, gpointer, gpointer file, GCancellable*) {
    GError* error = nullptr;
    if (GdkPixbuf* pixbuf = gdk_pixbuf_new_from_file(static_cast<const char*>(file), &error))
        g_task_return_pointer(task, pixbuf, g_object_unref);
    else
        g_task_return_error(task, error);
}

void setWindowIcon(GObject*, GAsyncResult* result, gpointer) {
    g_autoptr(GError) error = nullptr;
    g_autoptr(GdkPixbuf) pixbuf = static_cast<GdkPixbuf*>(g_task_propagate_pointer(G_TASK(result), &error));
    if (!pixbuf) {
        log::warning("app", "cannot load the window icon: ", error->message);
        return;
    }
    // The default reaches windows made from now on; those already made take it here.
    gtk_window_set_default_icon(pixbuf);
    g_autoptr(GList) windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        GtkWindow* window = GTK_WINDOW(item->data);
        if (!gtk_window_get_icon(window)) gtk_window_set_icon(window, pixbuf);
    }
}

gboolean startDecodingWindowIcon(gpointer) {
    std::optional<std::filesystem::path> icon = Bundle::main().resource(applicationIconFile);
    if (!icon) return G_SOURCE_REMOVE;
    g_autoptr(GTask) task = g_task_new(nullptr, nullptr, setWindowIcon, nullptr);
    g_task_set_task_data(task, g_strdup(icon->c_str()), g_free);
    g_task_run_in_thread(task, decodeWindowIcon);
    return G_SOURCE_REMOVE;
}

void loadWindowIconAfterLaunch() {
    g_timeout_add_full(G_PRIORITY_LOW, windowIconDelayMs, startDecodingWindowIcon, nullptr, nullptr);
}

// Memory is short: the web processes empty their caches and hidden windows give their pages back.
void relieveMemoryPressure() {
    // A page that grows without end is what fills memory fastest: its process goes first.
    checkWebProcessMemoryNow();
    releaseWebMemory();
    if (appDelegate) appDelegate->windows().dropHiddenWebViews();
}

} // namespace

int main(int argc, char** argv) {
    launchSteps::begin();
    stopHostMemoryPolling();
    std::error_code noFolder;
    std::filesystem::path workingFolder = std::filesystem::current_path(noFolder);
    CommandLine::Request request =
        CommandLine::parse(std::vector<std::string>(argv + 1, argv + argc), workingFolder);
    // Informational and refused command lines print and leave before anything is started or written.
    switch (request.action) {
    case CommandLine::Action::help: std::fputs(CommandLine::helpText().c_str(), stdout); return 0;
    case CommandLine::Action::version: std::fputs(CommandLine::versionText(bundleVersion()).c_str(), stdout); return 0;
    case CommandLine::Action::refuse:
        std::fputs(CommandLine::refusalText(request.refused).c_str(), stderr);
        return CommandLine::usageError;
    case CommandLine::Action::run: break;
    }

    static GlibLog logSink;
    log::install(&logSink);
    const std::string identifier = Bundle::main().identifier().value_or(fallbackBundleIdentifier);
    for (int refused = 0; refused < request.refusedAddresses; ++refused)
        log::warning("launch", "refused a file address that names no absolute local file");
    auto files = std::move(request.files);
    // A running copy takes the files; this one has nothing left to do. When none answers yet, a
    // first copy may still be starting: the launch below claims the name or hands the files over.
    if (!files.empty() && DBusSingleInstance::sendOpen(identifier, files)) return 0;
    setUpWebKit(identifier);

    // GTK sees no argument: all of them were files, and none of them is a GTK option.
    int gtkArgc = 1;
    char** gtkArgv = argv;
    if (!startGtk(gtkArgc, gtkArgv)) {
        log::error("app", "no display available");
        return 1;
    }
    // The first page waits for its window's content rules; they are read while the window is built.
    prepareContentRules(outsideDocumentRules());

    // Never freed: the controller, destroyed when the process exits, still reaches it then.
    auto& platform = *new GtkPlatform();
    MainQueue::install(&platform.glibQueue());
    loadWindowIconAfterLaunch();

    appDelegate = std::make_shared<AppDelegate>(platform);
    platform.application().setDelegate(appDelegate.get());

    static MemoryPressureMonitor pressure(relieveMemoryPressure,
                                          {.pressureFiles = MemoryPressureMonitor::defaultPressureFiles()});

    watchTerminationSignals([&platform] { platform.application().terminate(); });
    g_idle_add(finishLaunching, new Launch{appDelegate, std::move(files)});
    gtk_main();
    return 0;
}
