// Seeds of the request targets: call sequences of the dispatcher as the host's scanner
// and event service make them, core scan manager answers, and threshold texts.
#include <string>
#include <vector>

#include "corpus_gen/seeds.h"
#include "pluggable/request_records.h"
#include "pluggable/store/hash_table.h"
#include "rtscache/rtscache_ids.h"
#include "support/dispatch_format.h"
#include "support/file_call.h"
#include "support/fuzz_bytes.h"
#include "support/message_script.h"
#include "tarn/tarn_msg.h"
#include "tarnref/config_service.h"

namespace rtsfuzz {

namespace {

constexpr char kDispatcherTarget[] = "dispatcher_fuzzer";
constexpr char kCoreScanTarget[] = "core_scan_fuzzer";
constexpr char kThresholdTarget[] = "thresholds_fuzzer";

// Copies the object's bytes as they lie in memory, padding included, so a changed structure layout
// changes the seeds built from it and the check mode reports them.
std::string Raw(const void* data, size_t size) { return std::string(static_cast<const char*>(data), size); }

using rtstest::EmptyNode;

// A node naming the path as the dispatcher prepares it: upper-cased, with its hash.
_tarn_rts_cachenode KeyNode(const std::u16string& path) {
  // Only a to z are raised, by 32 (c, 99, becomes C, 67); other letters stay as they are. The hash
  // is taken last, over the name in the node, as hashing the original spelling would not match the
  // upper-cased key.
  std::u16string key = path;
  for (char16_t& c : key) {
    if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
  }
  _tarn_rts_cachenode node = rtstest::NodeFor(key, RTS_STATE_VALID);
  node.uiPathHash = ht_hash(node.szFileName, RtsKeyBytes(node.uiFileNameLength));
  return node;
}

// One dispatcher input, call by call, in the target's format.
class Calls {
 public:
  explicit Calls(uint8_t flags) { m_w.U8(flags); }

  // Writes the head, then the request and its path, then the node, leaving out what callFlags
  // marks as null or taken from the call before. The head carries the same flags, so a reader can
  // tell which parts are absent. node may be null only with kCallNullReply or kCallPreviousNode,
  // as it is read otherwise.
  Calls& File(uint32_t fn, const std::u16string& path, const _tarn_rts_cachenode* node,
              const std::u16string& baseName = u"", uint8_t callFlags = 0) {
    Head(fn, callFlags);
    if ((callFlags & kCallNullRequest) == 0) {
      RTS_FileRequest request = rtstest::FileRequestFor(path, baseName);
      request.pszFullPath = nullptr;  // the target points it at its own copy of the path
      m_w.Bytes(Raw(&request, sizeof(request)));
      m_w.U8(0).Length(static_cast<uint32_t>(path.size())).Text16(path);
    }
    if ((callFlags & (kCallNullReply | kCallPreviousNode)) == 0) m_w.Bytes(Raw(node, sizeof(*node)));
    return *this;
  }
  // Function 8, then 9 on the node it left: the file scanned clean `count` times.
  Calls& ScanClean(const std::u16string& path, uint32_t count, uint8_t table = 0) {
    // The result goes into the node before function 8, because function 9 gets no node bytes of
    // its own and works on what 8 leaves. A count of 3 thus has to pass through the first call to
    // reach the second.
    _tarn_rts_cachenode node = EmptyNode();
    node.bUseSecondTable = table;
    node.bCacheResult = 1;
    node.uiCountOfVirusScan = count;
    File(8, path, &node);
    return File(9, path, nullptr, u"", kCallPreviousNode);
  }
  // Function 8 on a fresh node.
  Calls& Lookup(const std::u16string& path) {
    const _tarn_rts_cachenode node = EmptyNode();
    return File(8, path, &node);
  }
  Calls& NodeCall(uint32_t fn, const _tarn_rts_cachenode& node) {
    Head(fn, 0);
    m_w.Bytes(Raw(&node, sizeof(node)));
    return *this;
  }
  Calls& Text(uint32_t fn, const std::u16string& text) {
    Head(fn, 0);
    m_w.Length(static_cast<uint32_t>(text.size())).Text16(text);
    return *this;
  }
  Calls& Number(uint32_t fn, uint32_t value) {
    Head(fn, 0);
    m_w.U32(value);
    return *this;
  }
  Calls& Plain(uint32_t fn, uint8_t callFlags = 0) {
    Head(fn, callFlags);
    // Only these functions carry two 16-byte zero blocks, one for the request and one for the
    // reply, each dropped by its null flag; for the others the head is the whole call. Plain(3)
    // thus writes 32 bytes after its head, and with kCallNullRequest 16.
    if (DispatchSelector(fn) == kDispatchExplicitID || fn == 3 || fn == 4 || fn == 16 || fn == 24102) {
      if ((callFlags & kCallNullRequest) == 0) m_w.Bytes(std::string(16, '\0'));
      if ((callFlags & kCallNullReply) == 0) m_w.Bytes(std::string(16, '\0'));
    }
    return *this;
  }
  Calls& Event(uint32_t eventID, const std::string& extra = std::string()) {
    Head(24101, 0);
    const RTS_EventRecord record = rtstest::EventRecordFor(0);  // the ID is the selector below
    // The record keeps ID 0, and the event is named by a one-byte selector after it; 0xFF
    // announces that the full 32-bit ID follows. Extra data comes last, and any length it needs
    // must be part of it.
    m_w.Bytes(Raw(&record, sizeof(record)));
    const uint8_t selector = EventSelector(eventID);
    m_w.U8(selector);
    if (selector == 0xFF) m_w.U32(eventID);
    m_w.Bytes(extra);
    return *this;
  }
  // This step and the two below are no function calls, so they skip Head and write no call flags
  // byte.
  Calls& EngineVersion(uint32_t version) {
    m_w.U8(kDispatchSetEngineVersion).U32(version);
    return *this;
  }
  Calls& ToggleRunning() {
    m_w.U8(kDispatchToggleRunning);
    return *this;
  }
  Calls& FileCopy(bool on) {
    m_w.U8(kDispatchSetFileCopy).U8(on ? 1 : 0);
    return *this;
  }
  const std::string& Data() const { return m_w.Data(); }

 private:
  void Head(uint32_t fn, uint8_t callFlags) {
    const uint8_t selector = DispatchSelector(fn);
    m_w.U8(selector);
    if (selector == kDispatchExplicitID) m_w.U32(fn);
    m_w.U8(callFlags);
  }
  // Grows in call order: the methods append and return the same object, so the order of a chain is
  // the order of the calls in the input.
  SeedWriter m_w;
};

// Taking the array by reference keeps its size, so sizeof(entry) is the whole entry and not that
// of a pointer.
std::string CrcKeyExtra(const uint8_t (&entry)[kRtsCrcKeyBytes]) {
  SeedWriter w;
  w.U8(0).Bytes(entry, sizeof(entry)).U16(0);  // the 18-byte key: the entry and two zero bytes
  return w.Data();
}

std::string ConfigChangeExtra() {
  tarnref::ConfigService service;
  service.SetValue(RTS_CFG_CACHE_SERIALIZE_ENABLE, false);
  service.SetValue(RTS_CFG_WRITE_EXCEPTION_TIME_COUNT, uint32_t{300});
  service.SetValue(RTS_CFG_FILE_COPY_CACHE_ENABLE, false);
  TARN_DataHandle batch{0, 0};
  service.BuildBatch(
      {RTS_CFG_FILE_COPY_CACHE_ENABLE, RTS_CFG_CACHE_SERIALIZE_ENABLE, RTS_CFG_WRITE_EXCEPTION_TIME_COUNT}, &batch);
  SeedWriter program;
  EncodeMessage(batch, program);
  TARN_Msg_DestroyDataHandle(&batch);
  SeedWriter w;
  w.U8(1).U16(static_cast<uint16_t>(program.Data().size())).Bytes(program.Data());
  return w.Data();
}

// A core scan manager answer in the target's format.
class Engine {
 public:
  Engine& Flags(uint8_t flags) { return Set(m_flags, flags); }
  Engine& Init(int32_t result) { return Set(m_init, result); }
  Engine& Counts(int32_t first, int32_t second) {
    m_first = first;
    m_second = second;
    return *this;
  }
  Engine& Array(uint8_t choice) { return Set(m_array, choice); }
  Engine& Entries(std::vector<std::u16string> paths) {
    m_paths = std::move(paths);
    return *this;
  }
  Engine& Version(uint32_t version) { return Set(m_version, version); }
  std::string Data() const {
    // The layout is fixed here, so the order of the setters in a chain does not matter. The number
    // of paths is written by itself and need not match the two counts; it takes one byte, so at
    // most 255 paths fit.
    SeedWriter w;
    w.U8(m_flags).I32(m_init).U64(0x0123456789abcdefull).I32(m_first).U8(m_array).I32(m_second);
    w.U8(static_cast<uint8_t>(m_paths.size()));
    for (const std::u16string& path : m_paths) w.Length(static_cast<uint32_t>(path.size())).Text16(path);
    return w.U32(m_version).Data();
  }

 private:
  template <typename T, typename V>
  Engine& Set(T& field, V value) {
    field = static_cast<T>(value);
    return *this;
  }
  uint8_t m_flags = 0;
  int32_t m_init = 0;
  int32_t m_first = 0;
  int32_t m_second = 0;
  uint8_t m_array = 0;
  std::vector<std::u16string> m_paths;
  uint32_t m_version = 0;
};

std::string Utf16le(const std::u16string& text) {
  SeedWriter w;
  return w.Text16(text).Data();
}

}  // namespace

void MakeDispatcherSeeds(SeedSink& sink) {
  const std::u16string tool = u"c:\\app\\tool.exe";
  const std::u16string data = u"d:\\data\\report.doc";

  sink.Add(kDispatcherTarget, "scan-record-hit",
           Calls(0).ScanClean(tool, 3).ScanClean(data, 1, 1).Lookup(tool).Lookup(data).Data());
  {
    _tarn_rts_cachenode lookup = EmptyNode();
    lookup.bCacheResult = 1;
    Calls calls(0);
    // Function 11 works on the node that 10 left. Then 10 meets the same base name in another
    // folder, and last the first path again with file copy switched off.
    calls.File(10, tool, &lookup, u"tool.exe").File(11, tool, nullptr, u"tool.exe", kCallPreviousNode);
    calls.File(10, u"e:\\copy\\tool.exe", &lookup, u"tool.exe").FileCopy(false).File(10, tool, &lookup, u"tool.exe");
    sink.Add(kDispatcherTarget, "file-copy", calls.Data());
  }
  {
    _tarn_rts_cachenode crc = KeyNode(tool);
    crc.uiNumCrcEntries = 2;
    for (int i = 0; i < 2; ++i) {
      // The entries share no byte: the first runs from 0x10 to 0x1F and the second from 0x20 to
      // 0x2F, so the event below, which sends the second, cannot be mistaken for one about the
      // first.
      for (uint32_t b = 0; b < kRtsCrcKeyBytes; ++b) crc.CrcEntries[i][b] = static_cast<uint8_t>(0x10 * (i + 1) + b);
    }
    sink.Add(kDispatcherTarget, "crc-difference",
             Calls(kDispatchRunning)
                 .ScanClean(tool, 1)
                 .NodeCall(6, crc)
                 .Event(RTS_EVENT_CRC_DIFFERENCE, CrcKeyExtra(crc.CrcEntries[1]))
                 .Lookup(tool)
                 .Data());
  }
  // The first update comes before any version is set here; then the version goes to 101 and down
  // to 99, the rollback. A scan follows each update, so records are made at every stage.
  sink.Add(kDispatcherTarget, "pattern-updates-and-rollback",
           Calls(kDispatchRunning | kDispatchThresholdMode)
               .Event(RTS_EVENT_PATTERN_UPDATE)
               .ScanClean(tool, 2)
               .EngineVersion(101)
               .Event(RTS_EVENT_PATTERN_UPDATE)
               .ScanClean(data, 20)
               .EngineVersion(99)
               .Event(RTS_EVENT_PATTERN_UPDATE)
               .ScanClean(tool, 1)
               .Data());
  // Starts without kDispatchRunning, so the first purge arrives before the toggle and the second
  // after it.
  sink.Add(kDispatcherTarget, "purge-and-config-change",
           Calls(0)
               .ScanClean(tool, 1)
               .Event(RTS_EVENT_PURGE)
               .ToggleRunning()
               .Event(RTS_EVENT_PURGE)
               .Event(RTS_EVENT_CONFIG_CHANGE, ConfigChangeExtra())
               .Event(0x12345678)
               .Data());
  {
    _tarn_rts_cachenode ravage = KeyNode(tool);
    sink.Add(kDispatcherTarget, "ravage-counts",
             Calls(0)
                 .ScanClean(tool, 1)
                 .NodeCall(14, ravage)
                 .NodeCall(14, ravage)
                 .NodeCall(14, ravage)
                 .NodeCall(13, ravage)
                 .NodeCall(15, ravage)
                 .NodeCall(13, ravage)
                 .Data());
  }
  // The second removal names a path that the first has already dealt with.
  sink.Add(kDispatcherTarget, "remove-dump-and-settings",
           Calls(0)
               .ScanClean(tool, 1)
               .Text(5, tool)
               .Text(5, tool)
               .Number(1, 64)
               .Number(2, 3)
               .Number(7, 0)
               .Text(12, u"sub")
               .Plain(RTS_FN_DUMP)
               .Text(12, u"")
               .Plain(RTS_COMMAND_DUMP)
               .Plain(3)
               .Plain(16)
               .Plain(24102)
               .Plain(0x12345678)
               .Data());
  {
    Calls calls(0);
    calls.ScanClean(tool, 1);
    // Six calls, at write times 0, 100 and so on to 500. Each brings a fresh node, so the calls
    // are tied together only by the path.
    for (uint32_t time = 0; time <= 500; time += 100) {
      _tarn_rts_cachenode write = EmptyNode();
      write.uiWriteFlags = 3;
      write.uiWriteTime = time;
      calls.File(8, tool, &write);
    }
    sink.Add(kDispatcherTarget, "write-tracking", calls.Data());
  }
  // With both null flags File writes its head alone, which is why the node may be nullptr. The
  // last event brings one byte where CrcKeyExtra gives 19, so the key is cut off.
  sink.Add(kDispatcherTarget, "null-arguments",
           Calls(kDispatchRunning)
               .File(8, tool, nullptr, u"", kCallNullRequest | kCallNullReply)
               .Plain(RTS_FN_REMOVE_PATH, kCallNullRequest)
               .Plain(RTS_FN_HOST_EVENT, kCallNullRequest)
               .Event(RTS_EVENT_CRC_DIFFERENCE, std::string(1, '\1'))
               .Data());
}

void MakeCoreScanSeeds(SeedSink& sink) {
  const std::u16string virus = u"C:\\p\\zdr$sig.123";
  const std::u16string crc = u"C:\\p\\qxsm$aux.456";
  sink.Add(kCoreScanTarget, "virus-before-crc", Engine().Counts(2, 2).Entries({virus, crc}).Version(123).Data());
  sink.Add(kCoreScanTarget, "crc-before-virus", Engine().Counts(2, 2).Entries({crc, virus}).Version(456).Data());
  // As an int32_t this is -2147483647, a negative result; the counts and the path are written all
  // the same.
  sink.Add(kCoreScanTarget, "init-fails",
           Engine().Init(static_cast<int32_t>(0x80000001u)).Counts(1, 1).Entries({virus}).Data());
  sink.Add(kCoreScanTarget, "no-patterns", Engine().Counts(0, 0).Data());
  sink.Add(kCoreScanTarget, "prefix-inside-the-name", Engine().Counts(1, 1).Entries({u"C:\\p\\x_zdr$sig.1"}).Data());
  sink.Add(kCoreScanTarget, "no-separator", Engine().Counts(1, 1).Entries({u"zdr$sig.7"}).Version(7).Data());
  sink.Add(kCoreScanTarget, "letter-case-differs", Engine().Counts(1, 1).Entries({u"C:/p/ZDR$SIG.1"}).Data());
  sink.Add(kCoreScanTarget, "list-grew-between-calls", Engine().Counts(1, 5).Entries({u"C:\\p\\other", virus}).Data());
  sink.Add(kCoreScanTarget, "array-not-the-callers", Engine().Counts(1, 1).Array(2).Entries({virus}).Data());
  sink.Add(kCoreScanTarget, "fewer-written-than-listed", Engine().Counts(4, 4).Entries({u"C:\\p\\other"}).Data());
  sink.Add(kCoreScanTarget, "version-untouched", Engine().Flags(8).Counts(1, 1).Entries({virus}).Data());
  sink.Add(kCoreScanTarget, "no-engine", Engine().Flags(2).Data());
  // None of the 1024 units is a terminator, and the length written is exactly 1024.
  sink.Add(kCoreScanTarget, "unterminated-path", Engine().Counts(1, 1).Entries({std::u16string(1024, u'a')}).Data());
}

void MakeThresholdSeeds(SeedSink& sink) {
  // Pairs of numbers split by semicolons, with -1 as the first number of a catch-all. The range
  // cases sit around 32 bits: 2147483647 is the largest int32_t, 2147483646 one less, and
  // 99999999999 is past uint32_t as well.
  const std::vector<std::pair<std::string, std::u16string>> texts = {
      {"default", u"5, 0; 10, 1; 15, 2; -1, 14"},
      {"default-without-spaces", u"5,0;10,1;15,2;-1,14"},
      {"one-pair", u"0, 3"},
      {"catch-all", u"3, 1; -1, 5"},
      {"trailing-semicolon", u"5, 0;"},
      {"pair-of-one", u"5; 10, 1"},
      {"counts-not-increasing", u"5, 0; 4, 1"},
      {"diffs-not-increasing", u"5, 1; 10, 1"},
      {"negative-count", u"-2, 0"},
      {"negative-diff", u"5, -1"},
      {"not-a-number", u"5, x"},
      {"empty-number", u"5,"},
      {"only-catch-all", u"-1, 14"},
      {"catch-all-not-last", u"5, 1; -1, 3; 20, 4"},
      {"out-of-range", u"99999999999, 1"},
      {"near-2-31", u"2147483646, 0; -1, 2147483647"},
      {"signs", u"+5, +0; 010, 1"},
  };
  // The first text becomes part of a file name, so two equal ones would clash in the sink.
  for (const auto& text : texts) sink.Add(kThresholdTarget, text.first, Utf16le(text.second));
}

}  // namespace rtsfuzz
