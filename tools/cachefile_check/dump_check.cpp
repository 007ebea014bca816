/*
 * Checks a table dump front to back: count, signature, total size, each record, then the end mark
 * and duplicate keys. The size test settles the layout before the loop, so later reads need no
 * test of their own. A refused record ends the loop, and the section is still handed over with the
 * records before it.
 */
#include "cachefile_check/dump_check.h"

#include "cachefile_check/image_reader.h"
#include "cachefile_check/record_check.h"
#include "pluggable/persist/snapshot_format.h"
#include "rtscache/rtscache_cachefile.h"

namespace rtsinspect {

namespace {
constexpr uint32_t kSignature = RTS_SNAPSHOT_SIGNATURE;
constexpr uint64_t kRecordBytes = sizeof(_record_info_);
}  // namespace

void CheckTableDump(const uint8_t* data, uint64_t size, Inspection* inspection) {
  // CheckRecord and CheckDuplicateKeys fetch records through the inspection, so it needs the image
  // first.
  inspection->data = data;
  inspection->size = size;
  ImageReader reader(data, size);
  TableSection section;
  uint32_t signature = 0;
  if (!reader.U32(&section.count) || !reader.U32(&signature)) {
    inspection->Fail(0, "size",
                     std::to_string(size) + " bytes; a table dump has at least 12 (count, signature, end mark)");
    return;
  }
  if (signature != kSignature) {
    inspection->Fail(4, "signature", Hex32(signature) + " is not the snapshot signature " + Hex32(kSignature));
    return;
  }
  // Computed in 64 bits, so no count can wrap it: 3 records make 12 + 3 * 568 = 1716 bytes.
  // Requiring equality also rules out trailing bytes.
  const uint64_t expected = 12 + kRecordBytes * section.count;
  if (size != expected) {
    // A file of 8 to 11 bytes gets this far; the guard keeps size - 12 from wrapping.
    const uint64_t whole = size < 12 ? 0 : (size - 12) / kRecordBytes;
    inspection->Fail(0, "record count",
                     std::to_string(section.count) + " records make a file of " + std::to_string(expected) +
                         " bytes; this one has " + std::to_string(size) + " (room for " + std::to_string(whole) +
                         " records)");
    return;
  }
  section.offset = 0;
  for (uint32_t i = 0; i < section.count; ++i) {
    InspectedRecord record;
    const bool ok = CheckRecord(reader.Offset(), "record " + std::to_string(i), inspection, &record);
    reader.Skip(kRecordBytes);
    if (!ok) break;
    section.records.push_back(record);
  }
  if (!inspection->error) {
    uint32_t endMark = 0;
    const uint64_t at = reader.Offset();
    reader.U32(&endMark);
    inspection->endMarkRead = true;
    if (endMark != rts::kDumpEndMark) {
      inspection->Fail(at, "end mark", Hex32(endMark) + " is not the end mark " + Hex32(rts::kDumpEndMark));
    }
    CheckDuplicateKeys(section, "dump", inspection);
  }
  inspection->tables.push_back(std::move(section));
}

}  // namespace rtsinspect
