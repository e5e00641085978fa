#pragma once
#include <gio/gio.h>
#include <functional>
#include <string>
#include <vector>
#include "platform/Menu.h"
#include "platform/linux/DBusExport.h"

namespace quillora {

// The status menu exported on the session bus as com.canonical.dbusmenu, for panels that draw
// the menu of a StatusNotifierItem themselves. The layout is complete from the first moment and
// after every change, since panels differ in when they read it: some once at registration, some
// only after AboutToShowGroup, some after AboutToShow. A change of structure is announced with
// LayoutUpdated and a new revision, a change of labels or enabled states with
// ItemsPropertiesUpdated. Entries are numbered from 1 in menu order; 0 is the root.
class StatusNotifierMenu {
public:
    static constexpr const char* objectPath = "/MenuBar";

    // `chosen` performs an entry that the panel reports as clicked.
    StatusNotifierMenu(GDBusConnection* connection, std::function<void(const MenuItem&)> chosen);
    ~StatusNotifierMenu();
    StatusNotifierMenu(const StatusNotifierMenu&) = delete;
    StatusNotifierMenu& operator=(const StatusNotifierMenu&) = delete;

    // Replaces the exported menu and tells the panel what changed, if anything.
    void setMenu(const Menu& menu);

private:
    struct Entry {
        int parent = 0;
        MenuItem item;
        std::vector<int> children;
    };

    static void onCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                       GVariant* parameters, GDBusMethodInvocation* invocation, gpointer self);
    static GVariant* onGetProperty(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* name,
                                   GError**, gpointer);

    // Same entries in the same places: only texts and states can differ.
    static bool sameShape(const std::vector<Entry>& a, const std::vector<Entry>& b);
    void call(const gchar* method, GVariant* parameters, GDBusMethodInvocation* invocation);
    bool exists(int id) const { return id >= 0 && id < static_cast<int>(entries_.size()); }
    // Every property of an entry, or only the named ones when `names` is not empty.
    GVariant* properties(int id, const std::vector<std::string>& names = {}) const;
    GVariant* layout(int id, int depth, const std::vector<std::string>& names) const;
    // Runs a click on an entry after its reply has left: quitting may end the process at once.
    void clicked(const std::vector<int>& ids);

    GDBusConnection* connection_;
    std::function<void(const MenuItem&)> chosen_;
    DBusExport exported_;
    unsigned revision_ = 1;
    std::vector<Entry> entries_;  // index = id
};

} // namespace quillora
