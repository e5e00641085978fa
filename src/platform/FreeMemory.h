#pragma once

namespace quillora::memory {

// Hands the heap's free pages back to the system. The allocator keeps what a burst of work freed
// for the process's next use; after a burst that may not come back, nobody else gets it meanwhile.
void returnFreeHeap();

} // namespace quillora::memory
