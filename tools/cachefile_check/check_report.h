// What the inspector finds in a cache file, a snapshot or a binary table dump: the
// structures as read, the findings that the plug-in's loader would tolerate
// (warnings) and the first one it would not (the error), each with its offset.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rtscache/rtscache_records.h"

namespace rtsinspect {

enum class ImageKind { kCacheFile, kSnapshot, kTableDump };

struct Finding {
  uint64_t offset = 0;  // in the file; a cache file's image has the same offsets
  std::string field;
  std::string message;
};

struct SnapshotHeader {
  uint32_t signature = 0;
  uint32_t formatVersion = 0;
  uint32_t bucketDepth = 0;
  uint8_t thresholdMode = 0;
  uint32_t patternType = 0;
};

// A record that passed the loader's checks; its bytes stay in the image.
struct InspectedRecord {
  uint64_t offset = 0;
  uint32_t keyHash = 0;  // the hash of the key as the plug-in computes it
};

struct TableSection {
  uint64_t offset = 0;
  uint32_t index = 0;
  uint32_t count = 0;                    // as stored
  std::vector<InspectedRecord> records;  // those read before any error
};

struct Inspection {
  ImageKind kind = ImageKind::kSnapshot;
  // The image checked; the caller keeps it alive as long as the inspection is used.
  const uint8_t* data = nullptr;
  uint64_t size = 0;
  // Snapshots and cache files.
  bool headerRead = false;
  SnapshotHeader header;
  std::vector<uint32_t> history;
  bool tableCountRead = false;
  uint32_t tableCount = 0;
  // Every kind: table dumps hold one section of unknown index.
  std::vector<TableSection> tables;
  bool endMarkRead = false;  // table dumps
  std::vector<Finding> warnings;
  std::optional<Finding> error;

  // A copy of the record (the image gives no alignment).
  _record_info_ Record(const InspectedRecord& item) const;

  void Fail(uint64_t offset, std::string field, std::string message) {
    if (!error) error = Finding{offset, std::move(field), std::move(message)};
  }
  void Warn(uint64_t offset, std::string field, std::string message) {
    warnings.push_back(Finding{offset, std::move(field), std::move(message)});
  }
};

const char* KindName(ImageKind kind);
std::string Hex32(uint32_t value);

}  // namespace rtsinspect
