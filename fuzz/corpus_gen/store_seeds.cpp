// Seeds of the snapshot reader, the cache-file load and the inspector: stores made by
// the service's requests, written by the snapshot writer and by a save, and the damaged
// forms that the reader's rules name (cut, duplicated, behind the engine, another
// password).
#include <cstring>
#include <string>

#include "corpus_gen/seed_store.h"
#include "corpus_gen/seeds.h"
#include "pluggable/persist/snapshot_format.h"
#include "pluggable/persist/tarn_data_crypto.h"
#include "support/fuzz_bytes.h"
#include "support/scratch_folder.h"

namespace rtsfuzz {

namespace {

constexpr char kSnapshotTarget[] = "snapshot_reader_fuzzer";
constexpr char kCacheFileTarget[] = "cache_file_fuzzer";
constexpr char kInspectorTarget[] = "cachefile_check_fuzzer";
// Offsets into an image are computed from this size, so it has to equal the length of one record
// as the snapshot writer stores it; otherwise the cuts and copies below miss the record borders.
constexpr size_t kRecordBytes = 568;

// Puts seven bytes before the image, in the order snapshot_reader_fuzzer takes them: flags, depth,
// four bytes of version, capacity. A depth of 50 goes out as 0, which that target turns back into
// 50, and Evicting's depth goes out as 2. The depth has one byte, so a value above 255 would lose
// its upper bits.
std::string SnapshotInput(const StoreShape& shape, uint32_t currentVersion, uint8_t capacity,
                          const std::string& image) {
  SeedWriter w;
  w.U8(StoreFlags(shape))
      .U8(shape.depth == 50 ? 0 : static_cast<uint8_t>(shape.depth))
      .U32(currentVersion)
      .U8(capacity);
  return w.Bytes(image).Data();
}

// Unlike SnapshotInput there is no capacity byte, so the content starts after six bytes. The
// delete flag is bit 3, just above the three bits that StoreFlags uses.
std::string CacheFileInput(const StoreShape& shape, uint32_t currentVersion, bool deleteAfterLoad,
                           const std::string& content) {
  SeedWriter w;
  w.U8(static_cast<uint8_t>(StoreFlags(shape) | (deleteAfterLoad ? 8 : 0)))
      .U8(shape.depth == 50 ? 0 : static_cast<uint8_t>(shape.depth))
      .U32(currentVersion);
  return w.Bytes(content).Data();
}

std::filesystem::path SeedFile() { return ScratchFolder() / "Cache.dat"; }

// The first table's 5 records and the absent history are built into the offsets and counts of the
// callers, so a change here must be carried over to them.
StoreShape TwoTables() {
  StoreShape shape;
  shape.firstTable = 5;
  shape.secondTable = 3;
  return shape;
}

// The newest version is 102: callers pass 102 for an engine level with the history and 101 for one
// behind it.
StoreShape WithHistory() {
  StoreShape shape;
  shape.thresholdMode = true;
  shape.patternType = 1;
  shape.history = {100, 101, 102};
  shape.firstTable = 4;
  shape.secondTable = 2;
  return shape;
}

StoreShape Evicting() {
  StoreShape shape;
  shape.depth = 2;
  shape.firstTable = 40;
  return shape;
}

// Header, history and table count: 25 bytes and 4 per version.
size_t SectionsStart(size_t versions) { return 25 + 4 * versions; }

// Inspector inputs: the kind asked for (0 auto, 1 snapshot, 2 dump, 3 cache file) and
// the output (JSON or text), then the file.
std::string InspectorInput(uint8_t kind, bool json, const std::string& content) {
  SeedWriter w;
  // The kind fills bits 0-1 and must stay below 4 to leave bit 2 to the JSON flag; kind 3 with
  // JSON gives 7.
  w.U8(static_cast<uint8_t>(kind | (json ? 4 : 0)));
  return w.Bytes(content).Data();
}

// A table dump of the records of the image's first section: count, signature, the
// records, the end mark.
std::string TableDumpOf(const std::string& image, uint32_t records) {
  // Works only on an image without history, whose first record starts at 25 + 8 = 33. The header
  // is written anew because a dump has the count first, while the image has it in the second word
  // of the section header. Five records give 8 + 5 * 568 + 4 = 2852 bytes.
  SeedWriter w;
  w.U32(records).U32(0x454501);  // the snapshot signature
  w.Bytes(image.substr(SectionsStart(0) + 8, records * kRecordBytes));
  w.U32(rts::kDumpEndMark);
  return w.Data();
}

}  // namespace

void MakeSnapshotSeeds(SeedSink& sink) {
  const StoreShape empty;
  sink.Add(kSnapshotTarget, "empty", SnapshotInput(empty, 0, 0, SeedStore(empty, SeedFile()).Image()));

  const StoreShape two = TwoTables();
  const std::string twoImage = SeedStore(two, SeedFile()).Image();
  sink.Add(kSnapshotTarget, "two-tables", SnapshotInput(two, 0, 0, twoImage));
  // 25 + 8 + 2840 = 2873, the offset just behind the fifth record.
  const size_t firstEnd = SectionsStart(0) + 8 + 5 * kRecordBytes;
  sink.Add(kSnapshotTarget, "cut-after-first-table", SnapshotInput(two, 0, 0, twoImage.substr(0, firstEnd)));
  // Keeps the second table's 8-byte header and 300 of the 568 bytes of its first record.
  sink.Add(kSnapshotTarget, "cut-in-second-table", SnapshotInput(two, 0, 0, twoImage.substr(0, firstEnd + 8 + 300)));
  // The first record twice in the first table.
  std::string duplicated = twoImage.substr(0, SectionsStart(0) + 4);
  // The stored count has to rise from 5 to 6 with the extra record, or the sixth would be taken
  // for the start of the next section.
  SeedWriter count;
  count.U32(6);
  // The last piece runs to the end of the image, so the second table follows unchanged.
  duplicated +=
      count.Data() + twoImage.substr(SectionsStart(0) + 8, kRecordBytes) + twoImage.substr(SectionsStart(0) + 8);
  sink.Add(kSnapshotTarget, "duplicate-key", SnapshotInput(two, 0, 0, duplicated));

  const StoreShape history = WithHistory();
  const std::string historyImage = SeedStore(history, SeedFile()).Image();
  sink.Add(kSnapshotTarget, "threshold-history", SnapshotInput(history, 102, 0, historyImage));
  sink.Add(kSnapshotTarget, "engine-behind-history", SnapshotInput(history, 101, 0, historyImage));

  // The store is built with room for all 20 versions, while the prefix gives the reader a capacity
  // of 15.
  StoreShape longHistory;
  longHistory.historyCapacity = 20;
  for (uint32_t v = 1; v <= 20; ++v) longHistory.history.push_back(v);
  longHistory.firstTable = 1;
  sink.Add(kSnapshotTarget, "history-20-into-15",
           SnapshotInput(longHistory, 0, 15, SeedStore(longHistory, SeedFile()).Image()));

  const StoreShape evicting = Evicting();
  sink.Add(kSnapshotTarget, "depth-2-evicting", SnapshotInput(evicting, 0, 0, SeedStore(evicting, SeedFile()).Image()));
}

void MakeCacheFileSeeds(SeedSink& sink) {
  const StoreShape empty;
  sink.Add(kCacheFileTarget, "empty", CacheFileInput(empty, 0, false, SeedStore(empty, SeedFile()).CacheFile()));
  sink.Add(kCacheFileTarget, "zero-length", CacheFileInput(empty, 0, false, ""));

  const StoreShape two = TwoTables();
  // Kept in a variable because both the saved file and the plain image are taken from the same
  // store.
  SeedStore twoStore(two, SeedFile());
  const std::string twoFile = twoStore.CacheFile();
  sink.Add(kCacheFileTarget, "two-tables", CacheFileInput(two, 0, false, twoFile));
  sink.Add(kCacheFileTarget, "two-tables-delete-after-load", CacheFileInput(two, 0, true, twoFile));
  // Relies on a file longer than 100 bytes: a shorter one would wrap the unsigned difference and
  // substr would return it whole.
  sink.Add(kCacheFileTarget, "cut-in-a-record", CacheFileInput(two, 0, false, twoFile.substr(0, twoFile.size() - 100)));
  const std::string image = twoStore.Image();
  boost::shared_ptr<char> other;
  uint32_t otherSize = 0;
  // Encrypts the same image that twoStore gives, so this seed differs from a regular save in its
  // password and not in its records.
  TarnDataCrypto::EncryptData("another password", image.data(), static_cast<uint32_t>(image.size()), other, otherSize);
  // The size is passed explicitly because encrypted bytes may contain zeros, which would end a C
  // string early.
  sink.Add(kCacheFileTarget, "another-password", CacheFileInput(two, 0, false, std::string(other.get(), otherSize)));

  const StoreShape history = WithHistory();
  sink.Add(kCacheFileTarget, "threshold-history",
           CacheFileInput(history, 102, false, SeedStore(history, SeedFile()).CacheFile()));

  const StoreShape evicting = Evicting();
  sink.Add(kCacheFileTarget, "depth-2-evicting",
           CacheFileInput(evicting, 0, false, SeedStore(evicting, SeedFile()).CacheFile()));
}

void MakeInspectorSeeds(SeedSink& sink) {
  const StoreShape two = TwoTables();
  SeedStore twoStore(two, SeedFile());
  const std::string image = twoStore.Image();
  const std::string file = twoStore.CacheFile();
  sink.Add(kInspectorTarget, "snapshot", InspectorInput(0, false, image));
  sink.Add(kInspectorTarget, "snapshot-json", InspectorInput(0, true, image));
  sink.Add(kInspectorTarget, "snapshot-cut", InspectorInput(1, true, image.substr(0, image.size() - 300)));
  sink.Add(kInspectorTarget, "cache-file", InspectorInput(0, false, file));
  sink.Add(kInspectorTarget, "cache-file-json", InspectorInput(3, true, file));
  sink.Add(kInspectorTarget, "table-dump", InspectorInput(0, true, TableDumpOf(image, 5)));
  // 700 bytes hold the 8-byte header, one full record up to 576 and 124 bytes of the second, so
  // the end mark is gone too. The kind is given as 2 here, while the whole dump above leaves it to
  // detection.
  sink.Add(kInspectorTarget, "table-dump-cut", InspectorInput(2, false, TableDumpOf(image, 5).substr(0, 700)));

  const StoreShape history = WithHistory();
  sink.Add(kInspectorTarget, "threshold-history", InspectorInput(0, true, SeedStore(history, SeedFile()).Image()));
}

}  // namespace rtsfuzz
