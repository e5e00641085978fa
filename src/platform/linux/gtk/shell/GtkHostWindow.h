#pragma once
#include <gtk/gtk.h>
#include <functional>
#include <memory>
#include <vector>
#include "platform/Cleanup.h"
#include "platform/Window.h"

namespace quillora {

class GtkApplicationShell;

// A top-level GtkWindow holding one web view. Closing runs the will-close observers and hides the
// window; the GtkWindow lives until the last owner of this object lets go, so a window the core
// still holds can come back, and GTK never frees what the core holds.
class GtkHostWindow : public Window, public std::enable_shared_from_this<GtkHostWindow> {
public:
    GtkHostWindow(GtkApplicationShell& shell, Rect contentRect);
    ~GtkHostWindow() override;
    GtkHostWindow(const GtkHostWindow&) = delete;
    GtkHostWindow& operator=(const GtkHostWindow&) = delete;

    void setTitle(const std::string& title) override;
    std::string title() const override;
    Rect contentRect() const override;
    void setContentMinSize(Size size) override;
    void setFrame(Rect frame) override;
    void center() override;
    void setContentView(std::shared_ptr<WebView> view) override;
    WebView* webView() const override { return view_.get(); }
    void setDelegate(WindowDelegate* delegate) override;
    void moveToCurrentWorkspace() override;
    void present() override;
    void raise() override;
    void showWithoutFocus() override;
    void hide() override;
    void close() override;
    bool isVisible() const override;
    void observeWillClose(std::function<void()> observer) override;

    GtkWindow* gtkWindow() const { return GTK_WINDOW(window_.get()); }
    bool isActive() const;
    // Only the main window (the one with a window delegate) has its taskbar entry switched.
    void applyTaskbarEntry();

private:
    static gboolean onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean onKeyPress(GtkWidget*, GdkEventKey* event, gpointer self);
    static gboolean onFocusIn(GtkWidget*, GdkEvent*, gpointer self);
    void detachContent();
    void fillScreenOnWayland(Rect frame);
    Size fittedToScreen(Size size) const;

    GtkApplicationShell& shell_;
    Owned<GtkWidget, g_object_unref> window_;
    std::shared_ptr<WebView> view_;
    WindowDelegate* delegate_ = nullptr;
    std::vector<std::function<void()>> willClose_;
    Rect content_;
};

} // namespace quillora
