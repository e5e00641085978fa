#pragma once
#include <functional>
#include <string>
#include <vector>
#include "platform/Url.h"

namespace quillora {

// One running copy per user and identifier.
class SingleInstance {
public:
    virtual ~SingleInstance() = default;
    // Becomes the running copy for `identifier` unless another copy already is (false then).
    // The handlers run on the main thread when another copy asks this one to come forward
    // or to open files.
    virtual bool claim(const std::string& identifier, std::function<void()> onOpenNote,
                       std::function<void(std::vector<Url>)> onOpenFiles) = 0;
    // Asks the running copy to come forward; returns once it has been asked.
    virtual void postOpenNote(const std::string& identifier) = 0;
    // Hands files to the running copy; returns once it has taken them (true) or could not be
    // reached for a few seconds (false).
    virtual bool postOpen(const std::string& identifier, const std::vector<Url>& files) = 0;

    // A document printed to the user's print queue: its title and a readable descriptor, which
    // stays the caller's. The handler answers with an empty text when it took the document, else
    // with why it refused.
    using PrintHandler = std::function<std::string(const std::string& title, int document)>;
    // Serves print jobs once this copy claims its identifier; asked for before the claim. A
    // backend without a print system keeps this default and serves none.
    virtual void servePrintJobs(PrintHandler handler) { (void)handler; }
};

} // namespace quillora
