#pragma once
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "platform/Alert.h"
#include "platform/Application.h"
#include "platform/Geometry.h"
#include "platform/Image.h"
#include "platform/MainQueue.h"
#include "platform/OpenPanel.h"
#include "platform/SingleInstance.h"
#include "platform/StatusItem.h"
#include "platform/Url.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "platform/Workspace.h"

namespace quillora {

// The desktop services the core uses. The Linux backend implements them on GTK and WebKitGTK;
// tests use the in-memory backend of tests/support.
class Platform {
public:
    virtual ~Platform() = default;
    virtual Application& application() = 0;
    virtual Workspace& workspace() = 0;
    virtual SingleInstance& singleInstance() = 0;

    virtual std::unique_ptr<StatusItem> createStatusItem() = 0;
    virtual std::shared_ptr<Window> createWindow(Rect contentRect) = 0;
    virtual std::shared_ptr<WebView> createWebView(const WebViewConfiguration& configuration) = 0;
    // Starts loading what web views need, beside the caller's work; a view made before it is done
    // waits for the rest. Returns at once.
    virtual void prepareWebViews() = 0;
    // Application-modal; page messages, timers and tray clicks wait until it ends.
    virtual AlertResult runModal(const Alert& alert) = 0;
    // A sheet on `parent` when given, else a free-standing panel. The completion runs once.
    virtual void runOpenPanel(const OpenPanel& panel, Window* parent,
                              std::function<void(std::optional<std::vector<Url>>)> completion) = 0;
    // None when the file cannot be read as an image.
    virtual std::optional<Image> loadImage(const std::filesystem::path& file) = 0;
    // A token held for the process's lifetime. Nothing suspends or throttles a running process on
    // Linux, so it keeps nothing awake; it is there for the launch to hold.
    virtual std::shared_ptr<void> processActivityToken(const std::string& reason) = 0;
};

} // namespace quillora
