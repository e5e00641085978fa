#include <gdk/gdk.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>
#include "app/AppDelegate.h"
#include "app/Globals.h"
#include "platform/Bundle.h"
#include "platform/Log.h"
#include "platform/linux/DBusSingleInstance.h"
#include "platform/linux/GlibLog.h"
#include "platform/linux/gtk/GtkPlatform.h"
#include "platform/linux/gtk/WebKitContext.h"

namespace quillora {
// The one controller, alive for the whole run; timers and observers hold it weakly.
std::shared_ptr<AppDelegate> appDelegate;
} // namespace quillora

namespace {

using namespace quillora;

// The desktop's open-with starts the executable with file paths: the only arguments it takes.
// A launcher may pass addresses instead; a file address counts as its file, any other address is
// no file and is dropped here, as open-with drops every address that is not a file.
std::vector<Url> fileArguments(int argc, char** argv) {
    std::vector<Url> files;
    for (int index = 1; index < argc; ++index) {
        const std::string argument = argv[index];
        if (argument.find("://") != std::string::npos) {
            if (auto address = Url::parse(argument)) {
                if (address->isFile()) files.push_back(*address);
                continue;
            }
        }
        std::error_code error;
        auto path = std::filesystem::absolute(argv[index], error);
        if (error) continue;
        files.push_back(Url::fromFilePath(path.lexically_normal()));
    }
    return files;
}

bool startGtk(int& argc, char**& argv) {
    // Window placement and the XEmbed tray need X11 (XWayland on Wayland sessions).
    gdk_set_allowed_backends("x11");
    if (gtk_init_check(&argc, &argv)) return true;
    gdk_set_allowed_backends(nullptr);
    return gtk_init_check(&argc, &argv);
}

struct Launch {
    std::shared_ptr<AppDelegate> delegate;
    std::vector<Url> files;
};

gboolean finishLaunching(gpointer data) {
    std::unique_ptr<Launch> launch(static_cast<Launch*>(data));
    launch->delegate->applicationDidFinishLaunching();
    if (!launch->files.empty()) launch->delegate->openUrls(launch->files);
    return G_SOURCE_REMOVE;
}

gboolean onTerminationSignal(gpointer data) {
    static_cast<GtkPlatform*>(data)->application().terminate();
    return G_SOURCE_CONTINUE;
}

} // namespace

int main(int argc, char** argv) {
    static GlibLog logSink;
    log::install(&logSink);
    const std::string identifier = Bundle::main().identifier().value_or(fallbackBundleIdentifier);
    auto files = fileArguments(argc, argv);
    // A running copy takes the files; this one has nothing left to do.
    if (!files.empty() && DBusSingleInstance::sendOpen(identifier, files)) return 0;

    if (!startGtk(argc, argv)) {
        g_printerr("Quillora: no display available\n");
        return 1;
    }

    // Never freed: the controller, destroyed when the process exits, still reaches it then.
    auto& platform = *new GtkPlatform();
    MainQueue::install(&platform.glibQueue());
    setUpWebKit(identifier);

    appDelegate = std::make_shared<AppDelegate>(platform);
    platform.application().setDelegate(appDelegate.get());

    g_unix_signal_add(SIGTERM, onTerminationSignal, &platform);
    g_unix_signal_add(SIGINT, onTerminationSignal, &platform);
    g_idle_add(finishLaunching, new Launch{appDelegate, std::move(files)});
    gtk_main();
    return 0;
}
