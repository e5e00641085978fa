#pragma once
#include <memory>
#include <optional>
#include <string>
#include <vector>
#include "platform/SingleInstance.h"

namespace quillora {

// The running copy owns the well-known name `identifier` on the session bus and serves
// org.freedesktop.Application: Activate is the open note, Open delivers files.
class DBusSingleInstance : public SingleInstance {
public:
    DBusSingleInstance();
    ~DBusSingleInstance() override;
    bool claim(const std::string& identifier, std::function<void()> onOpenNote,
               std::function<void(std::vector<Url>)> onOpenFiles) override;
    void postOpenNote(const std::string& identifier) override;
    bool postOpen(const std::string& identifier, const std::vector<Url>& files) override;
    // Exports de.orvik.quillora.Print1 beside the application object (DBusPrintInterface).
    void servePrintJobs(PrintHandler handler) override;

    // A launch with file arguments: hands the files to the running copy in one try. False when
    // none answers.
    static bool sendOpen(const std::string& identifier, const std::vector<Url>& files);

    // The startup notification id the last Activate or Open carried (for raising the window).
    std::optional<std::string> lastStartupId() const;

    struct State;

private:
    std::unique_ptr<State> state_;
};

} // namespace quillora
