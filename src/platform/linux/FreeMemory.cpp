#include "platform/FreeMemory.h"
#include <malloc.h>

namespace quillora::memory {

void returnFreeHeap() { malloc_trim(0); }

} // namespace quillora::memory
