#pragma once
#include <string>
#include "Outcome.h"

namespace orvik::print {

// Hands the document to the application running in the session of the current user (the backend
// has become that user by now) through the bus at `busPath`, with no service started for it.
// The application not running holds the job; its refusal cancels it.
Outcome deliver(const std::string& busPath, const std::string& title, int document, const std::string& user);

} // namespace orvik::print
