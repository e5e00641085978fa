#pragma once
#include <string>
#include <gio/gio.h>
#include "platform/SingleInstance.h"
#include "platform/linux/DBusExport.h"

namespace quillora {

// Exports the print interface (dbus/de.orvik.quillora.Print1.xml) at `path` on `connection` into
// `exported`, served by `handler`, which must outlive the export. False when it failed (logged).
bool exportPrintInterface(DBusExport& exported, GDBusConnection* connection, const std::string& path,
                          SingleInstance::PrintHandler* handler);

} // namespace quillora
