#include "platform/MainQueue.h"
#include <cstdlib>

namespace quillora {

namespace {
MainQueue* installed = nullptr;
}

MainQueue& MainQueue::main() {
    if (!installed) std::abort();  // a programming error: the platform installs one before anything runs
    return *installed;
}

void MainQueue::install(MainQueue* queue) { installed = queue; }

} // namespace quillora
