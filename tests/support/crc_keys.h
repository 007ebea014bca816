// CRC keys and a readable view of the CRC index for tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <set>
#include <string>
#include <utility>

#include "common/log/wide_text_stream.h"
#include "pluggable/crcindex/crc_table_mgr.h"
#include "pluggable/store/hash_table.h"

namespace crctest {

using CrcKey = std::array<uint8_t, CCRCTableMgr::kCrcKeyBytes>;

// 16 bytes derived from seed, then the two zero bytes that keys added by function 6 end with.
inline CrcKey Key(uint32_t seed) {
  CrcKey key{};
  for (size_t i = 0; i < 16; ++i) key[i] = static_cast<uint8_t>(seed * 31u + i * 7u + (seed >> (i % 4 * 8)));
  return key;
}

inline uint32_t HashOf(const CrcKey& key) { return ht_hash(key.data(), static_cast<uint32_t>(key.size())); }

// A key whose hash has the high bit set, to check that 2^31 and above survive.
inline CrcKey HighKey() {
  for (uint32_t seed = 1;; ++seed) {
    if (HashOf(Key(seed)) >= 0x80000000u) return Key(seed);
  }
}

constexpr char16_t kDumpTitle[] = u"*****************QXSM Cache Table Info****************************\n";

// The rows of the index as (path hash, CRC hash), read from its dump.
inline std::multiset<std::pair<uint32_t, uint32_t>> Rows(CCRCTableMgr& mgr) {
  CWideTextStream out;
  testing::internal::CaptureStdout();  // the dump also prints its rows
  EXPECT_TRUE(mgr.DumpCRCTable(out));
  testing::internal::GetCapturedStdout();
  std::multiset<std::pair<uint32_t, uint32_t>> rows;
  const std::u16string& text = out.Text();
  const std::u16string title(kDumpTitle);
  EXPECT_EQ(text.substr(0, title.size()), title);
  const std::string lines(text.begin() + static_cast<std::ptrdiff_t>(std::min(title.size(), text.size())), text.end());
  size_t pos = 0;
  while (pos < lines.size()) {
    const size_t end = lines.find('\n', pos);
    EXPECT_NE(end, std::string::npos) << "every row ends with a line feed";
    if (end == std::string::npos) break;
    const std::string line = lines.substr(pos, end - pos);
    const size_t tab = line.find('\t');
    EXPECT_NE(tab, std::string::npos) << line;
    if (tab == std::string::npos) break;
    rows.emplace(static_cast<uint32_t>(std::stoul(line.substr(0, tab))),
                 static_cast<uint32_t>(std::stoul(line.substr(tab + 1))));
    pos = end + 1;
  }
  return rows;
}

}  // namespace crctest
