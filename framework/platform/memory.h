// Hints to the system about large blocks of memory.
#pragma once

#include <cstddef>

namespace platform {

// Asks for the block to be backed by large pages where the system gives them without
// privileges (Linux's transparent huge pages): a block of hundreds of megabytes is
// then faulted in a few hundred steps instead of tens of thousands, and its random
// reads miss the address translation cache far less. Changes nothing else; a no-op
// for blocks smaller than a large page and where there are none.
void AdviseLargePages(void* block, size_t bytes);

}  // namespace platform
