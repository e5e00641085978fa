#pragma once
#include "platform/Platform.h"
#include "platform/linux/DBusSingleInstance.h"
#include "platform/linux/GlibMainQueue.h"
#include "platform/linux/gtk/shell/GtkApplicationShell.h"
#include "platform/linux/gtk/shell/GtkWorkspace.h"

namespace quillora {

// The desktop services on GTK 3, WebKitGTK, GIO and the session bus. Main thread only, after gtk_init.
class GtkPlatform : public Platform {
public:
    GtkPlatform();
    // This and the next two accessors return references to members, so they are valid only as long
    // as the platform object lives.
    Application& application() override { return shell_; }
    Workspace& workspace() override { return workspace_; }
    SingleInstance& singleInstance() override { return instance_; }

    std::unique_ptr<StatusItem> createStatusItem() override;
    std::shared_ptr<Window> createWindow(Rect contentRect) override;
    std::shared_ptr<WebView> createWebView(const WebViewConfiguration& configuration) override;
    void prepareWebViews() override;
    AlertResult runModal(const Alert& alert) override;
    void runOpenPanel(const OpenPanel& panel, Window* parent,
                      std::function<void(std::optional<std::vector<Url>>)> completion) override;
    std::optional<Image> loadImage(const std::filesystem::path& file) override;
    std::shared_ptr<void> processActivityToken(const std::string& reason) override;

    GlibMainQueue& glibQueue() { return queue_; }

private:
    // Members are destroyed in reverse order, so the queue, declared first, outlives the other
    // three.
    GlibMainQueue queue_;
    GtkApplicationShell shell_;
    GtkWorkspace workspace_;
    DBusSingleInstance instance_;
};

} // namespace quillora
