#pragma once
#include <gio/gio.h>
#include "platform/SingleInstance.h"

namespace quillora {

// Exports the print interface (de.orvik.quillora.Print1.xml) at `path` on `connection`, served by
// `handler`, which must outlive the registration. Returns the registration, 0 when it failed
// (logged).
guint registerPrintInterface(GDBusConnection* connection, const char* path, SingleInstance::PrintHandler* handler);

} // namespace quillora
