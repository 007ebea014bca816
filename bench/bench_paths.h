// Keys shared by the benchmark programs: real-looking upper- and lower-case UTF-16 paths
// of 40 to 200 characters, deterministic, so that every program probes the same keys.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pluggable/store/cache_node.h"

namespace rtsbench {

// Number of probe keys a benchmark cycles through (fewer when the key set is smaller).
constexpr size_t kProbeCount = 4096;
// Tables at their bound: 8192 buckets of at most 50 records.
constexpr int64_t kFullTable = 8192 * 50;

// A sequence of paths; the n-th path made ends in "\f<index>.dll", so paths of
// different indexes never collide.
class PathMaker {
 public:
  explicit PathMaker(uint32_t seed) : m_state(seed) {}
  std::u16string Make(size_t index);

 private:
  uint32_t Next();
  uint32_t m_state;
};

// Paths 0 .. count-1 of the sequence of `seed`.
std::vector<std::u16string> MakePaths(size_t count, uint32_t seed);
// Paths that no stored set holds (seed 2, each with a trailing "x").
std::vector<std::u16string> MakeAbsentPaths();
// The probe order of every look-up benchmark: kProbeCount keys taken with a stride.
std::vector<const std::u16string*> ProbeOrder(const std::vector<std::u16string>& keys);
// The text after the last backslash.
std::u16string BaseName(const std::u16string& path);

// The key hash as the look-up request leaves it in the node: the upper-cased copy of
// `length` characters of text, with its terminator.
uint32_t KeyHash(const char16_t* text, uint32_t length);

}  // namespace rtsbench
