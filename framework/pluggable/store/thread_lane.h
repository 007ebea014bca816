// A small number for the calling thread, the same at every call: it picks the thread's
// own counter among a few kept on cache lines of their own, so that threads counting
// at once do not pass one shared line between their cores.
#pragma once

namespace rts {

// In 0 .. lanes-1; threads take lanes in turn at their first call. REQUIRES: lanes > 0.
unsigned ThreadLane(unsigned lanes);

}  // namespace rts
