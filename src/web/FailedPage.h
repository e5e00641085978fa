#pragma once
#include <string>
#include "platform/Url.h"

namespace quillora {

// The short page a web view shows when `address` could not be loaded: what happened, in the
// user's language, and a "reload" link (also F5 and Ctrl+R) that loads `address` again.
std::string failedPage(const Url& address);

// The same for the patient display, which nobody there operates: the title alone, with no
// request to try again and no reload action.
std::string displayFailedPage();

} // namespace quillora
