#pragma once
#include <functional>
#include <memory>
#include <utility>
#include "platform/Platform.h"
#include "platform/Url.h"
#include "server/ServerSupervisor.h"
#include "web/WebWindows.h"

namespace quillora::test {

// The links of web windows as the application sets them up: they wait for a real supervisor of
// the given server address, and what they ask of the status menu and the updater goes to the
// given calls.
inline WebWindows::Links wiredLinks(const Url& serverAddress, std::function<void()> installMainMenu = {},
                                    std::function<void()> installUpdate = {}) {
    auto supervisor = std::make_shared<ServerSupervisor>(serverAddress);
    WebWindows::Links links;
    links.waitForServer = [supervisor](std::function<void()> then) { supervisor->waitForServer(std::move(then)); };
    links.installMainMenu = std::move(installMainMenu);
    links.installUpdate = std::move(installUpdate);
    return links;
}

inline std::shared_ptr<WebWindows> wiredWindows(Platform& platform, const Url& serverAddress,
                                                std::function<void()> installMainMenu = {},
                                                std::function<void()> installUpdate = {}) {
    return std::make_shared<WebWindows>(
        platform, wiredLinks(serverAddress, std::move(installMainMenu), std::move(installUpdate)), serverAddress);
}

} // namespace quillora::test
