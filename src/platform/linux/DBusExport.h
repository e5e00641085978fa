#pragma once
#include <string>
#include <gio/gio.h>

namespace quillora {

// One interface exported at an object path of a connection, read from its introspection XML
// (the files of dbus/); it leaves the bus with this object.
class DBusExport {
public:
    DBusExport() = default;
    ~DBusExport();
    DBusExport(const DBusExport&) = delete;
    DBusExport& operator=(const DBusExport&) = delete;

    // Exports the XML's first interface with `vtable` (its calls get `target`), after removing what
    // this object exported before. False, with one log line, when the XML holds no interface or the
    // connection refuses the path.
    bool add(GDBusConnection* connection, const std::string& path, const char* xml,
             const GDBusInterfaceVTable& vtable, void* target);
    void remove();
    bool exported() const { return registration_ != 0; }

private:
    GDBusConnection* connection_ = nullptr;
    guint registration_ = 0;
};

} // namespace quillora
