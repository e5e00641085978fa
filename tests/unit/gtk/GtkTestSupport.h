#pragma once
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <functional>
#include <memory>
#include "platform/WebView.h"
#include "platform/linux/gtk/NativeView.h"

namespace quillora::gtktest {

// GTK on the display the test runner provides; a missing display is a failure, never a skip.
inline void requireGtk() {
    static const bool started = gtk_init_check(nullptr, nullptr);
    ASSERT_TRUE(started) << "no X display: run this suite under Xvfb (DISPLAY)";
}

// Runs the default main context until `done` holds or about 10 s have passed.
inline bool iterateUntil(const std::function<bool()>& done) {
    const gint64 end = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!done()) {
        if (g_get_monotonic_time() > end) return false;
        if (!g_main_context_iteration(nullptr, FALSE)) g_usleep(2000);
    }
    return true;
}

// The last visible top-level window of `type`, or none.
inline GtkWidget* visibleToplevel(GType type) {
    GList* toplevels = gtk_window_list_toplevels();
    GtkWidget* found = nullptr;
    for (GList* item = toplevels; item; item = item->next) {
        if (G_TYPE_CHECK_INSTANCE_TYPE(item->data, type) && gtk_widget_get_visible(GTK_WIDGET(item->data)))
            found = GTK_WIDGET(item->data);
    }
    g_list_free(toplevels);
    return found;
}

// Content for a host window: a plain widget the view owns, as a web view owns its widget.
class WidgetView : public WebView, public NativeView {
public:
    WidgetView() : widget_(GTK_WIDGET(g_object_ref_sink(gtk_label_new("content")))) {}
    ~WidgetView() override {
        gtk_widget_destroy(widget_);
        g_object_unref(widget_);
    }
    std::optional<Url> url() const override { return std::nullopt; }
    void load(const Url&, double) override {}
    void prewarm() override {}
    void loadHTMLString(const std::string&) override {}
    void reloadFromOrigin() override {}
    void evaluateJavaScript(const std::string&, std::function<void(std::optional<std::string>)>) override {}
    void removeScriptMessageHandler(const std::string&) override {}
    Window* window() const override { return host; }
    GtkWidget* widget() override { return widget_; }
    void attachedToWindow(Window* window) override { host = window; }

    Window* host = nullptr;

private:
    GtkWidget* widget_;
};

} // namespace quillora::gtktest
