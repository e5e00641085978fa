#pragma once
#include <gio/gio.h>
#include <functional>
#include <vector>
#include "platform/Menu.h"

namespace quillora {

// The status menu exported on the session bus as com.canonical.dbusmenu, for panels that draw
// the menu of a StatusNotifierItem themselves. The panel's AboutToShow counts as the right
// click: `aboutToShow` is called with a continuation to run once the core has delivered its
// menu (setMenu), and the panel's reply says whether the layout changed.
class StatusNotifierMenu {
public:
    static constexpr const char* objectPath = "/MenuBar";

    StatusNotifierMenu(GDBusConnection* connection, std::function<void(std::function<void()>)> aboutToShow);
    ~StatusNotifierMenu();
    StatusNotifierMenu(const StatusNotifierMenu&) = delete;
    StatusNotifierMenu& operator=(const StatusNotifierMenu&) = delete;

    // Replaces the exported layout and tells the panel.
    void setMenu(const Menu& menu);

private:
    struct Entry {
        int id = 0;
        int parent = 0;
        MenuItem item;
        std::vector<int> children;
    };

    static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                   GError**, gpointer);

    void add(const Menu& menu, int parent);
    GVariant* properties(int id) const;
    GVariant* layout(int id, int depth) const;
    void event(int id, const char* name);

    GDBusConnection* connection_;
    std::function<void(std::function<void()>)> aboutToShow_;
    guint registration_ = 0;
    unsigned revision_ = 1;
    std::vector<Entry> entries_;  // index = id; 0 is the root
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace quillora
