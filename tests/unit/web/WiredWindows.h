#pragma once
#include <functional>
#include <memory>
#include <utility>
#include "platform/Platform.h"
#include "server/ServerSupervisor.h"
#include "web/WebWindows.h"

namespace quillora::test {

// The links of web windows as the application sets them up: they wait for a real supervisor (so
// for whatever serves the local server's address), and what they ask of the status menu and the
// updater goes to the given calls.
inline WebWindows::Links wiredLinks(std::function<void()> installMainMenu = {}, std::function<void()> installUpdate = {}) {
    auto supervisor = std::make_shared<ServerSupervisor>();
    WebWindows::Links links;
    links.waitForServer = [supervisor](std::function<void()> then) { supervisor->waitForServer(std::move(then)); };
    links.installMainMenu = std::move(installMainMenu);
    links.installUpdate = std::move(installUpdate);
    return links;
}

inline std::shared_ptr<WebWindows> wiredWindows(Platform& platform, std::function<void()> installMainMenu = {},
                                                std::function<void()> installUpdate = {}) {
    return std::make_shared<WebWindows>(platform, wiredLinks(std::move(installMainMenu), std::move(installUpdate)));
}

} // namespace quillora::test
