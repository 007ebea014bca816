/*
 * Fills a cache service with made-up records and hands out its saved form, either as a stream
 * image or as the cache file. The constructor does all the filling: limits and modes, start,
 * version history, scans into both tables, and last fixed ticks. Image and CacheFile then work
 * from that same service. A failed start, scan decision, record or save throws, so no seed is made
 * from it.
 */
#include "corpus_gen/seed_store.h"

#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include "common/result_codes.h"
#include "pluggable/store/record_chunk.h"
#include "rtscache/rtscache_ids.h"
#include "support/file_call.h"

namespace rtsfuzz {

namespace {

std::u16string PathOf(int table, int i) {
  const std::string text = "C:\\Seed\\Table" + std::to_string(table) + "\\file" + std::to_string(i) + ".exe";
  return std::u16string(text.begin(), text.end());
}

}  // namespace

uint8_t StoreFlags(const StoreShape& shape) {
  // Threshold mode is bit 0 and the pattern type bits 1 and 2: mode on with type 2 gives 1 | 4 =
  // 5.
  return static_cast<uint8_t>((shape.thresholdMode ? 1 : 0) | (shape.patternType & 3) << 1);
}

SeedStore::SeedStore(const StoreShape& shape, const std::filesystem::path& cacheFile)
    : m_cacheFile(cacheFile), m_service(nullptr) {
  RTS_CacheContext& ctx = m_service.CacheContextForTest();
  ctx.uiBucketDepth = shape.depth;
  ctx.bThresholdMode = shape.thresholdMode;
  ctx.uiPatternType = shape.patternType;
  if (m_service.Init(cacheFile.u16string()) != 1) throw std::runtime_error("service does not start");
  HistoricalVerManager& history = m_service.HistoricalVersions();
  history.SetCapacity(shape.historyCapacity);
  for (uint32_t version : shape.history) history.AddVer(version);
  for (int i = 0; i < shape.firstTable; ++i) Scan(PathOf(0, i), 0, static_cast<uint32_t>(i), i % 4);
  for (int i = 0; i < shape.secondTable; ++i) Scan(PathOf(1, i), 1, static_cast<uint32_t>(20 + i), 0);
  FixTicks();
}

void SeedStore::Scan(const std::u16string& path, uint8_t table, uint32_t count, int ravages) {
  rtstest::FileCall scan(path);
  _tarn_rts_cachenode& node = scan.node;
  node.bUseSecondTable = table;
  if (m_service.CallFunc(RTS_FN_SCAN_DECISION, &scan.request, &node) != rts::kOk) {
    throw std::runtime_error("scan decision failed");
  }
  // Filled in only after the decision, on the node that call left. The low index and the time
  // follow from count, so 3 gives 1003 and 503.
  node.bCacheResult = 1;
  node.uiCountOfVirusScan = count;
  node.ulFileAttribute = 0x20 + count;
  node.ulFileIndexHigh = 7;
  node.ulFileIndexLow = 1000 + count;
  node.uiWriteTime = 500 + count;
  if (m_service.CallFunc(RTS_FN_RECORD_SCAN_RESULT, &scan.request, &node) != rts::kOk) {
    throw std::runtime_error("record failed");
  }
  for (int r = 0; r < ravages; ++r) {
    _tarn_rts_cachenode ravage = rtstest::NodeFor(path, RTS_STATE_VALID);
    m_service.CallFunc(RTS_FN_RAVAGE_ADD, &ravage, nullptr);
  }
}

void SeedStore::FixTicks() {
  RTS_CacheContext& ctx = m_service.CacheContextForTest();
  // One run of ticks spans the tables in list order (1000, 1007, 1014), so the saved ticks do not
  // depend on when the records were made.
  uint32_t tick = 1000;
  for (int t = 0; t < kRtsTableCount; ++t) {
    CLockGuard guard(ctx.Tables[t].Lock);
    for (HashEntry* e = ctx.Tables[t].Table()->listHead; e != nullptr; e = e->listNext) {
      RtsRecordOfEntry(e)->uiCreateTick = tick;
      tick += 7;
    }
  }
}

std::string SeedStore::Image() {
  std::ostringstream out;
  CRTSCacheUtil util;
  util.StreamSerialize(m_service.CacheContextForTest(), out, m_service.HistoricalVersions());
  return out.str();
}

std::string SeedStore::CacheFile() {
  std::error_code ignored;
  // Clears an earlier file, so that what is read below comes from this save; a file that is not
  // there is no error.
  std::filesystem::remove(m_cacheFile, ignored);
  if (m_service.SerializeCache() != rts::kOk) throw std::runtime_error("save failed");
  std::ifstream in(m_cacheFile, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace rtsfuzz
