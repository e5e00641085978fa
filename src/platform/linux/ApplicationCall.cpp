#include "platform/linux/ApplicationCall.h"

namespace quillora {

namespace {

std::optional<std::string> startupIdOf(GVariant* data) {
    const char* startup = nullptr;
    if (!g_variant_lookup(data, "desktop-startup-id", "&s", &startup) || !startup) return std::nullopt;
    return std::string(startup);
}

} // namespace

std::optional<ApplicationCall> readApplicationCall(const char* method, GVariant* parameters) {
    ApplicationCall call;
    if (g_strcmp0(method, "Activate") == 0) {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(a{sv})"))) return std::nullopt;
        g_autoptr(GVariant) data = g_variant_get_child_value(parameters, 0);
        call.activate = true;
        call.startupId = startupIdOf(data);
        return call;
    }
    if (g_strcmp0(method, "Open") != 0 || !g_variant_is_of_type(parameters, G_VARIANT_TYPE("(asa{sv})")))
        return std::nullopt;
    g_autoptr(GVariant) uris = g_variant_get_child_value(parameters, 0);
    g_autoptr(GVariant) data = g_variant_get_child_value(parameters, 1);
    gint64 giveUp = 0;
    if (g_variant_lookup(data, giveUpKey, "x", &giveUp)) call.giveUp = giveUp;
    call.startupId = startupIdOf(data);
    gsize count = 0;
    // The strings belong to the variant; only the array is ours.
    g_autofree const gchar** texts = g_variant_get_strv(uris, &count);
    for (gsize i = 0; i < count; ++i) {
        // Only files can be opened with the application; anything else is dropped.
        auto url = Url::parse(texts[i]);
        if (url && url->isFile()) call.files.push_back(*url);
    }
    return call;
}

} // namespace quillora
