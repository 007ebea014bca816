/*
 * Walks a decrypted snapshot through its header, history, table count and two table sections. One
 * ImageReader carries the position through ReadHeader, ReadHistory and ReadSection, so the order
 * of the calls is the layout of the image. Each returns false once it has set the inspection's
 * error, and CheckSnapshot stops there, while warnings let the walk go on. What was read up to
 * that point stays in the inspection, and CheckWithLoader may later lower the error to a warning.
 */
#include "cachefile_check/snapshot_check.h"

#include "cachefile_check/image_reader.h"
#include "cachefile_check/record_check.h"
#include "rtscache/rtscache_cachefile.h"

namespace rtsinspect {

namespace {

constexpr uint32_t kSignature = RTS_SNAPSHOT_SIGNATURE;
constexpr uint32_t kFormatVersion = RTS_SNAPSHOT_FORMAT_VERSION;
constexpr uint32_t kTableCount = 2;
// The table index each section must carry, by its position in the image.
constexpr uint32_t kTableIndexes[kTableCount] = {0, 1};
constexpr uint64_t kRecordBytes = sizeof(_record_info_);

std::string Bytes(uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// A field the image cannot supply: where it would begin and how much is left. False.
bool Cut(Inspection* inspection, const ImageReader& reader, const std::string& field) {
  // A failed read consumes nothing, so Offset() still points at the start of the missing field.
  inspection->Fail(reader.Offset(), field,
                   "the image ends here (" + Bytes(reader.Remaining()) + " left, the field needs more)");
  return false;
}

// The five fields take 17 bytes, at offsets 0, 4, 8, 12 (a single byte) and 13, which the messages
// name as plain numbers. A wrong signature or version ends the walk; odd values in the other three
// only warn.
bool ReadHeader(ImageReader& reader, Inspection* inspection) {
  SnapshotHeader& header = inspection->header;
  if (!reader.U32(&header.signature)) return Cut(inspection, reader, "signature");
  if (header.signature != kSignature) {
    inspection->Fail(0, "signature",
                     Hex32(header.signature) + " is not the snapshot signature " + Hex32(kSignature) +
                         (inspection->kind == ImageKind::kCacheFile ? " (a wrong password, or not a cache file)" : ""));
    return false;
  }
  if (!reader.U32(&header.formatVersion)) return Cut(inspection, reader, "format version");
  if (header.formatVersion != kFormatVersion) {
    inspection->Fail(4, "format version", std::to_string(header.formatVersion) + ", the loader reads version 3 only");
    return false;
  }
  if (!reader.U32(&header.bucketDepth)) return Cut(inspection, reader, "bucket depth");
  if (!reader.U8(&header.thresholdMode)) return Cut(inspection, reader, "threshold mode");
  if (!reader.U32(&header.patternType)) return Cut(inspection, reader, "pattern type");
  inspection->headerRead = true;
  if (header.bucketDepth == 0) inspection->Warn(8, "bucket depth", "0: no plug-in runs with empty buckets");
  if (header.thresholdMode > 1) {
    inspection->Warn(12, "threshold mode", std::to_string(header.thresholdMode) + " is neither 0 nor 1 (read as on)");
  }
  if (header.patternType > 2) {
    inspection->Warn(13, "pattern type", std::to_string(header.patternType) + " is none of 0, 1 (ZDR), 2 (QXSM)");
  }
  return true;
}

bool ReadHistory(ImageReader& reader, Inspection* inspection) {
  uint32_t count = 0;
  const uint64_t countOffset = reader.Offset();
  if (!reader.U32(&count)) return Cut(inspection, reader, "history count");
  // Multiplied in 64 bits: a count of 0x40000000 times 4 would wrap to 0 in 32 bits and pass.
  // After this test the reads in the loop cannot fail, so their results are not looked at.
  if (uint64_t{count} * 4 > reader.Remaining()) {
    inspection->Fail(countOffset, "history count",
                     std::to_string(count) + " versions need " + Bytes(uint64_t{count} * 4) + ", only " +
                         Bytes(reader.Remaining()) + " follow");
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t at = reader.Offset();
    uint32_t version = 0;
    reader.U32(&version);
    // Compared with the version just before, not with the highest so far: 5, 3, 4 warns about 3
    // alone. A version warned about is kept all the same.
    if (!inspection->history.empty() && version <= inspection->history.back()) {
      inspection->Warn(at, "history version " + std::to_string(i),
                       std::to_string(version) + " does not follow " + std::to_string(inspection->history.back()) +
                           ": the history grows, oldest first");
    }
    inspection->history.push_back(version);
  }
  return true;
}

bool ReadSection(ImageReader& reader, uint32_t position, Inspection* inspection) {
  const std::string table = "table " + std::to_string(kTableIndexes[position]);
  TableSection section;
  section.offset = reader.Offset();
  if (!reader.U32(&section.index)) return Cut(inspection, reader, table + " index");
  if (section.index != kTableIndexes[position]) {
    inspection->Fail(section.offset, "table index",
                     "section " + std::to_string(position) + " names table " + std::to_string(section.index) +
                         ", expected " + std::to_string(kTableIndexes[position]));
    return false;
  }
  if (!reader.U32(&section.count)) {
    // The index was read and is right, so the section is kept although its count is missing.
    inspection->tables.push_back(section);
    return Cut(inspection, reader, table + " record count");
  }
  const uint64_t recordsOffset = reader.Offset();
  bool ok = true;
  for (uint32_t i = 0; i < section.count && ok; ++i) {
    const std::string where = table + " record " + std::to_string(i);
    // CheckRecord reads a full record, so this test precedes it. Testing record by record, not the
    // whole count up front, lets the records before a cut be checked and kept. With no history,
    // table 0 has its count at offset 29 and its records from 33; a count of 3 needs 1704 bytes
    // there.
    if (reader.Remaining() < kRecordBytes) {
      inspection->Fail(reader.Offset(), where,
                       "the record count " + std::to_string(section.count) + " at offset " +
                           std::to_string(recordsOffset - 4) + " needs " + Bytes(kRecordBytes * section.count) +
                           " from offset " + std::to_string(recordsOffset) + "; the image ends inside record " +
                           std::to_string(i) + " (" + Bytes(reader.Remaining()) + " left)");
      ok = false;
      break;
    }
    InspectedRecord record;
    ok = CheckRecord(reader.Offset(), where, inspection, &record);
    reader.Skip(kRecordBytes);
    if (ok) section.records.push_back(record);
  }
  // Runs after a cut or a refused record too, on the records collected before it.
  CheckDuplicateKeys(section, table, inspection);
  inspection->tables.push_back(std::move(section));
  return ok;
}

}  // namespace

void CheckSnapshot(const uint8_t* data, uint64_t size, Inspection* inspection) {
  // The pointer is kept, not the bytes, so the image must outlive the inspection's use of its
  // records.
  inspection->data = data;
  inspection->size = size;
  ImageReader reader(data, size);
  if (!ReadHeader(reader, inspection) || !ReadHistory(reader, inspection)) return;
  const uint64_t countOffset = reader.Offset();
  if (!reader.U32(&inspection->tableCount)) {
    Cut(inspection, reader, "table count");
    return;
  }
  // Set before the value is judged, so a wrong count also counts as read.
  inspection->tableCountRead = true;
  if (inspection->tableCount != kTableCount) {
    inspection->Fail(countOffset, "table count", std::to_string(inspection->tableCount) + ", expected 2");
    return;
  }
  for (uint32_t position = 0; position < kTableCount; ++position) {
    if (!ReadSection(reader, position, inspection)) return;
  }
  // With no history and two empty tables the walk ends at offset 41: 17 for the header, 4 for each
  // of the two counts and 8 for each section.
  if (reader.Remaining() != 0) {
    inspection->Warn(reader.Offset(), "end",
                     Bytes(reader.Remaining()) + " after the last table section, which the loader does not read");
  }
}

}  // namespace rtsinspect
