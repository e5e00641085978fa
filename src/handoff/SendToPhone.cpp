/*
 * Gives two AppDelegate methods empty bodies, so calling them does nothing.
 */
#include "app/AppDelegate.h"

namespace quillora {

void AppDelegate::openUrls(const std::vector<Url>&) {}
void AppDelegate::sendToPhone(const std::vector<Url>&, const std::string&, const std::optional<std::filesystem::path>&) {}

} // namespace quillora
