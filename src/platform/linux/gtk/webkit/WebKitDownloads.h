#pragma once
#include <webkit2/webkit2.h>

namespace quillora {

// Hands the downloads of views with a delegate to that delegate; cancels every other download
// (the patient display's, or one that no view of ours started).
void connectWebKitDownloads(WebKitWebContext* context);

} // namespace quillora
