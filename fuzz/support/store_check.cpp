/*
 * Checks a store's consistency and copies out its contents for comparison. The functions that read
 * the tables directly hold the table's lock while they do, and treat a table that does not exist
 * as empty.
 */
#include "support/store_check.h"

#include <cstring>
#include <string>

#include "pluggable/store/record_chunk.h"
#include "support/fuzz_check.h"
#include "support/store/store_faults.h"

namespace rtsfuzz {

void CheckStore(RTS_CacheContext& ctx) {
  std::vector<std::string> faults = rtstest::StoreStructureFaults(ctx);
  // Look-ups are tried only on a sound structure, since they depend on it.
  if (faults.empty()) faults = rtstest::StoreLookupFaults(ctx, rtstest::ForeignHash::kPassedOver);
  if (!faults.empty()) Fail(__FILE__, __LINE__, faults.front().c_str());
}

std::vector<_record_info_> TableRecords(RTS_CacheContext& ctx, int t) {
  std::vector<_record_info_> out;
  CLockGuard guard(ctx.Tables[t].Lock);
  if (ctx.Tables[t].Table() == nullptr) return out;
  for (HashEntry* e = ctx.Tables[t].Table()->listHead; e != nullptr; e = e->listNext) {
    // Copied by value, so the result stays usable after the lock is released and the entries
    // change.
    out.push_back(*RtsRecordOfEntry(e));
  }
  return out;
}

size_t StoredRecords(RTS_CacheContext& ctx) {
  size_t records = 0;
  for (int t = 0; t < kRtsTableCount; ++t) {
    // One table is locked at a time, so the sum is exact only while no other thread changes the
    // store.
    CLockGuard guard(ctx.Tables[t].Lock);
    if (ctx.Tables[t].Table() != nullptr) records += ctx.Tables[t].Table()->items;
  }
  return records;
}

bool SameRecord(const _record_info_& a, const _record_info_& b) {
  // The whole name buffer is compared, including what follows the name's length, so stale bytes
  // there count as a difference. A field added to the record must be added here to be compared.
  return std::memcmp(a.szFileName, b.szFileName, sizeof(a.szFileName)) == 0 &&
         a.uiFileNameLength == b.uiFileNameLength && a.uiCreateTick == b.uiCreateTick && a.uiPathHash == b.uiPathHash &&
         a.ulFileAttribute == b.ulFileAttribute && a.uiLastWriteTime == b.uiLastWriteTime &&
         a.uiRapidWriteCount == b.uiRapidWriteCount && a.bWriteException == b.bWriteException &&
         a.ulFileIndexHigh == b.ulFileIndexHigh && a.ulFileIndexLow == b.ulFileIndexLow &&
         a.usRavageCount == b.usRavageCount && a.uiCountOfVirusScan == b.uiCountOfVirusScan &&
         a.uiLastScanPatternVer == b.uiLastScanPatternVer;
}

}  // namespace rtsfuzz
