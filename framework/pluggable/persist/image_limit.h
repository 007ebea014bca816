// The largest snapshot image the cache file holds: its sizes are 32-bit.
#pragma once

#include <cstdint>

namespace rts {

constexpr uint64_t kMaxImageBytes = 0xFFFFFFFFu;

// The limit in force: kMaxImageBytes unless a test lowered it.
uint64_t ImageLimit();
// Test seam: a lower limit makes a large save fail as an oversized one would; 0 restores.
void SetImageLimitForTesting(uint64_t bytes);

}  // namespace rts
