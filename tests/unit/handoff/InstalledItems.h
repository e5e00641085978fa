#pragma once
#include <filesystem>
#include <map>
#include <string>
#include <vector>
#include <sys/types.h>
#include "HandoffFixtures.h"

namespace quillora::test {

// What a test needs to tell whether an item was touched: content, kind, permissions, inode and
// modification time of everything below a folder.
struct ItemState {
    std::string bytes;
    bool folder = false;
    mode_t mode = 0;
    ino_t inode = 0;
    long long modified = 0;  // nanoseconds
    bool operator==(const ItemState&) const = default;
};
using Snapshot = std::map<std::string, ItemState>;
Snapshot snapshot(const std::filesystem::path& root);

// A temporary home (HOME and XDG_DATA_HOME below it) with a bundle holding a recording send tool, and a
// recording update-desktop-database first on PATH.
class ShellHome {
public:
    explicit ShellHome(const std::string& bundleFolder = "Apps", bool withTool = true);
    ~ShellHome();

    std::filesystem::path home() const { return folder.path() / "home"; }
    std::filesystem::path dataHome() const { return home() / ".local" / "share"; }
    std::filesystem::path records() const { return folder.path() / "records"; }
    std::filesystem::path bundle() const { return bundle_; }
    std::filesystem::path tool() const { return bundle_ / "Contents" / "Resources" / "orvik-send"; }
    std::filesystem::path refreshLog() const { return folder.path() / "refreshes.log"; }
    // Moves the bundle into another folder and makes it the main bundle.
    void moveBundle(const std::string& bundleFolder);

    // The application's own data folder, which holds the two services.
    std::filesystem::path applicationData() const { return dataHome() / "de.orvik.quillora"; }
    std::filesystem::path quickAction(const std::string& title = "Mit Orvik signieren") const {
        return applicationData() / "Services" / (title + ".workflow");
    }
    std::filesystem::path printService(const std::string& title = "An Orvik senden") const {
        return applicationData() / "PDF Services" / title;
    }
    std::filesystem::path desktopEntry() const { return dataHome() / "applications" / "de.orvik.quillora.desktop"; }
    std::filesystem::path nautilusScript(const std::string& title = "Mit Orvik signieren") const {
        return dataHome() / "nautilus" / "scripts" / title;
    }
    std::filesystem::path cajaScript(const std::string& title = "Mit Orvik signieren") const {
        return home() / ".config" / "caja" / "scripts" / title;
    }
    std::filesystem::path thunarEntry() const { return dataHome() / "Thunar" / "sendto" / "de.orvik.quillora.sign.desktop"; }
    std::filesystem::path fileManagerAction() const {
        return dataHome() / "file-manager" / "actions" / "de.orvik.quillora.sign.desktop";
    }
    // The desktop's entry points a launch writes: the launcher and every file manager's item.
    std::vector<std::filesystem::path> entryPoints() const {
        return {desktopEntry(), nautilusScript(), cajaScript(), nemoAction(), serviceMenu(), thunarEntry(),
                fileManagerAction()};
    }
    std::filesystem::path nemoAction() const { return dataHome() / "nemo" / "actions" / "de.orvik.quillora.sign.nemo_action"; }
    std::filesystem::path serviceMenu() const { return dataHome() / "kio" / "servicemenus" / "de.orvik.quillora.sign.desktop"; }

    TemporaryFolder folder;

private:
    std::filesystem::path bundle_;
    ScopedEnvironment homeVariable;
    ScopedEnvironment dataVariable;
    ScopedEnvironment configVariable;
    ScopedEnvironment pathVariable;
};

} // namespace quillora::test
