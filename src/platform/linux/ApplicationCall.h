#pragma once
#include <glib.h>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "platform/Url.h"

namespace quillora {

// What a call of org.freedesktop.Application on our bus name carries. Any local process may make
// one, so the arguments are read here, apart from what the calls then do, trusting no byte of them.
struct ApplicationCall {
    bool activate = false;                 // Activate; else Open
    std::vector<Url> files;                // of Open: the file addresses among its URIs, in order
    std::optional<std::string> startupId;  // the platform data's "desktop-startup-id"
    std::optional<std::int64_t> giveUp;    // of Open: when its sender stopped waiting (monotonic µs)
};

// The key of the platform data that carries the sender's give-up time.
inline constexpr const char* giveUpKey = "quillora-give-up-time";

// `parameters` as the bus delivers them, typed by the introspection: "(a{sv})" for Activate,
// "(asa{sv})" for Open. None for any other method or another type.
std::optional<ApplicationCall> readApplicationCall(const char* method, GVariant* parameters);

} // namespace quillora
