// A fixed single-thread run of function 8 for counts that do not depend on the machine's
// CPUs or load: instructions and cache misses under valgrind. The plug-in is filled with
// RECORDS records (as scan_path_bench fills it), then, each in a function of its own
// that callgrind can collect alone (--toggle-collect='rtsprobe::Hits(*' and so on):
//   Hits, Misses: CALLS function 8 calls over the benchmarks' 4,096 probe keys (their
//     lines stay in the cache, as in the benchmarks);
//   HitsAcrossAll: CALLS hits over all stored keys in a shuffled order (a record and its
//     bucket are seldom in the cache: the last-level misses of a hit);
//   KeyWorkHits, KeyWorkMisses, KeyWorkAcrossAll: the key work alone (copy, upper-case,
//     hash) on the keys of each; KeyWorkOnePassHits: that of Hits in the scan path's one
//     pass (copy, upper-case and hash at once).
// Give the last-level cache's real size (valgrind may take another from the guest):
//   bench/scan_path_probe.py --build BUILD (valgrind --tool=callgrind --cache-sim=yes, the
//   last-level cache given with --LL: valgrind may take another size from the guest)
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "bench_paths.h"
#include "bench_plugin.h"
#include "pluggable/key_text.h"
#include "pluggable/store/hash_table.h"

namespace rtsprobe_detail {

constexpr uint32_t kFnScanDecision = RTS_FN_SCAN_DECISION;

// Function 8 for `calls` requests in turn; the answers that found a record.
__attribute__((noinline)) size_t Function8(rtsbench::BenchPlugin& plugin, std::vector<RTS_FileRequest>& requests,
                                           size_t calls) {
  _tarn_rts_cachenode node;
  std::memset(&node, 0, sizeof(node));
  size_t found = 0;
  for (size_t i = 0; i < calls; ++i) {
    node.uiWriteFlags = 0;
    plugin.Call(kFnScanDecision, &requests[i % requests.size()], &node);
    found += node.iCacheRC == kRtsStateValid;
  }
  return found;
}

// What function 8 must do whatever the store, as BM_KeyCopyHash does it: the copy, then
// the hash.
__attribute__((noinline)) uint32_t KeyWork(const std::vector<RTS_FileRequest>& requests, size_t calls) {
  _tarn_rts_cachenode node;
  std::memset(&node, 0, sizeof(node));
  uint32_t sum = 0;
  for (size_t i = 0; i < calls; ++i) {
    const RTS_FileRequest& request = requests[i % requests.size()];
    rts::CopyUpperKeyText(node.szFileName, request.pszFullPath, request.uiFullPathLength);
    sum += ht_hash(node.szFileName, RtsKeyBytes(request.uiFullPathLength));
  }
  return sum;
}

// The same key work in the scan path's one pass.
__attribute__((noinline)) uint32_t KeyWorkOnePass(const std::vector<RTS_FileRequest>& requests, size_t calls) {
  _tarn_rts_cachenode node;
  std::memset(&node, 0, sizeof(node));
  uint32_t sum = 0;
  for (size_t i = 0; i < calls; ++i) {
    const RTS_FileRequest& request = requests[i % requests.size()];
    sum += rts::CopyUpperKeyTextHashed(node.szFileName, request.pszFullPath, request.uiFullPathLength);
  }
  return sum;
}

}  // namespace rtsprobe_detail

// The entry points callgrind collects, each alone (the helpers above are not matched).
namespace rtsprobe {

using Requests = std::vector<RTS_FileRequest>;

__attribute__((noinline)) size_t Hits(rtsbench::BenchPlugin& plugin, Requests& requests, size_t calls) {
  return rtsprobe_detail::Function8(plugin, requests, calls);
}
__attribute__((noinline)) size_t Misses(rtsbench::BenchPlugin& plugin, Requests& requests, size_t calls) {
  return rtsprobe_detail::Function8(plugin, requests, calls);
}
__attribute__((noinline)) size_t HitsAcrossAll(rtsbench::BenchPlugin& plugin, Requests& requests, size_t calls) {
  return rtsprobe_detail::Function8(plugin, requests, calls);
}
__attribute__((noinline)) uint32_t KeyWorkHits(const Requests& requests, size_t calls) {
  return rtsprobe_detail::KeyWork(requests, calls);
}
__attribute__((noinline)) uint32_t KeyWorkMisses(const Requests& requests, size_t calls) {
  return rtsprobe_detail::KeyWork(requests, calls);
}
__attribute__((noinline)) uint32_t KeyWorkAcrossAll(const Requests& requests, size_t calls) {
  return rtsprobe_detail::KeyWork(requests, calls);
}
__attribute__((noinline)) uint32_t KeyWorkOnePassHits(const Requests& requests, size_t calls) {
  return rtsprobe_detail::KeyWorkOnePass(requests, calls);
}

}  // namespace rtsprobe

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: scan_path_probe RECORDS CALLS\n");
    return 2;
  }
  const size_t records = std::strtoull(argv[1], nullptr, 10);
  const size_t calls = std::strtoull(argv[2], nullptr, 10);
  size_t hits = 0, misses = 0, acrossAll = 0;
  uint32_t sum = 0;
  {
    rtsbench::BenchPlugin plugin;
    const auto stored = rtsbench::MakePaths(records, 1);
    const auto absent = rtsbench::MakeAbsentPaths();
    plugin.RecordPaths(stored);
    auto hitRequests = rtsbench::ProbeRequests(stored, false);
    auto missRequests = rtsbench::ProbeRequests(absent, false);
    std::vector<RTS_FileRequest> all;
    for (const auto& path : stored) all.push_back(rtsbench::PathRequest(path));
    std::shuffle(all.begin(), all.end(), std::mt19937(20270105));
    hits = rtsprobe::Hits(plugin, hitRequests, calls);
    misses = rtsprobe::Misses(plugin, missRequests, calls);
    acrossAll = rtsprobe::HitsAcrossAll(plugin, all, calls);
    sum = rtsprobe::KeyWorkHits(hitRequests, calls) + rtsprobe::KeyWorkMisses(missRequests, calls) +
          rtsprobe::KeyWorkAcrossAll(all, calls) + rtsprobe::KeyWorkOnePassHits(hitRequests, calls);
  }
  std::printf("records %zu, calls %zu: hits found %zu, misses found %zu, hits across all found %zu (key work %08x)\n",
              records, calls, hits, misses, acrossAll, sum);
  return misses == 0 ? 0 : 1;
}
