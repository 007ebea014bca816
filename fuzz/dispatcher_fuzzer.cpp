// The service's dispatcher with arbitrary function IDs and arbitrary request and node
// bytes. Input: u8 flags (bit 0 threshold mode, bit 1 running, bit 2 file-copy cache
// off), then calls until the input ends: a selector byte (an index into the function
// IDs the dispatcher knows, 0xF0-0xF2 for a change of the engine's version, the running
// flag or the file-copy switch, anything else followed by an explicit u32 ID), a byte
// of call flags (bit 0 null request, bit 1 null reply, bit 2 the reply is the node of
// the previous file request) and the request's bytes.
//
// The host guarantees that pointers are valid: each pointer field of a request points
// to a buffer of this target of exactly the size its text or key needs, so that a read
// past it is caught; lengths, counts and contents are the fuzzer's. Every answer must
// be one of the function's codes, no call stays counted in flight, and the store keeps
// its invariants.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/result_codes.h"
#include "pluggable/request_records.h"
#include "pluggable/rts_cache_interface.h"
#include "support/dispatch_format.h"
#include "support/fuzz_bytes.h"
#include "support/fuzz_check.h"
#include "support/fuzz_log.h"
#include "support/message_script.h"
#include "support/scratch_folder.h"
#include "support/store_check.h"
#include "tarn/tarn_msg.h"
#include "tarnref/core_scan_manager.h"
#include "tarnref/message_stats.h"
#include "tarnref/organizer.h"

namespace {

using namespace rtsfuzz;

constexpr size_t kMaxTextUnits = 600;
constexpr int kMaxDumps = 2;

struct Host {
  Host() : engine(tarnref::AddCoreScanManager(organizer)) {
    dumpFolder = rtsfuzz::ScratchFolder() / "dump";
    std::filesystem::create_directories(dumpFolder);
    cacheFile = rtsfuzz::ScratchFolder() / "Cache.dat";
  }
  void SetEngineVersion(uint32_t version) { engine->SetPatternFiles({{u"/p/zdr$sig.v", version}}); }

  tarnref::Organizer organizer;
  std::shared_ptr<tarnref::CoreScanManager> engine;
  std::filesystem::path dumpFolder;
  std::filesystem::path cacheFile;
};

Host& TheHost() {
  static Host* host = new Host();
  return *host;
}

// The buffers one input's requests point into; they live until the input is done.
struct Buffers {
  std::vector<std::unique_ptr<std::vector<uint8_t>>> blocks;
  std::vector<std::unique_ptr<std::u16string>> texts;

  uint8_t* Zeroed(size_t size) {
    blocks.push_back(std::make_unique<std::vector<uint8_t>>(size, 0));
    return blocks.back()->data();
  }
  uint8_t* Block(rtsfuzz::FuzzInput& in, size_t size) {
    auto block = std::make_unique<std::vector<uint8_t>>(in.Bytes(size));
    block->resize(size, 0);
    uint8_t* data = block->data();
    blocks.push_back(std::move(block));
    return data;
  }
  // A terminated text of a length the input chooses, in a buffer just large enough.
  const char16_t* Text(rtsfuzz::FuzzInput& in) {
    uint32_t length = in.Length();
    if (length > kMaxTextUnits) length = kMaxTextUnits;
    return Keep(in.Text16(length));
  }
  const char16_t* Keep(std::u16string text) {
    const size_t terminator = text.find(u'\0');
    if (terminator != std::u16string::npos) text.resize(terminator);
    texts.push_back(std::make_unique<std::u16string>(std::move(text)));
    return texts.back()->c_str();
  }
};

bool OneOf(int32_t result, std::initializer_list<int32_t> allowed) {
  for (int32_t a : allowed) {
    if (result == a) return true;
  }
  return false;
}

// Terminated within its buffer and without a lower-case letter before the terminator.
bool TerminatedUpperKey(const char16_t (&key)[kRtsMaxPath]) {
  for (char16_t unit : key) {
    if (unit == 0) return true;
    if (unit >= u'a' && unit <= u'z') return false;
  }
  return false;
}

class Session {
 public:
  Session(rtsfuzz::FuzzInput& in, Host& host) : m_in(in), m_host(host) {
    host.SetEngineVersion(100);
    m_service = std::make_unique<IRTSCacheInterface>(host.organizer.Table());
    RTS_CacheContext& ctx = m_service->CacheContextForTest();
    ctx.uiBucketCount = 16;
    ctx.uiBucketDepth = 4;
    const uint8_t flags = in.U8();
    ctx.bThresholdMode = (flags & kDispatchThresholdMode) != 0;
    ctx.uiPatternType = 1;  // the engine's: a pattern update purges only on a rollback
    FUZZ_CHECK(m_service->Init(host.cacheFile.u16string()) == 1);
    ctx.strDumpFolder = host.dumpFolder.u16string();
    m_running = (flags & kDispatchRunning) != 0;
    m_service->SetRunningFlag(m_running);
    m_service->SetFileCopyCacheEnabled((flags & kDispatchFileCopyOff) == 0);
    std::memset(&m_lastNode, 0, sizeof(m_lastNode));
  }
  ~Session() {
    m_service->DeInit();
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(m_host.dumpFolder, ignored)) {
      std::filesystem::remove_all(entry.path(), ignored);
    }
    std::filesystem::remove(m_host.cacheFile, ignored);
  }

  void Run() {
    while (!m_in.Empty()) {
      const uint8_t selector = m_in.U8();
      if (selector == kDispatchSetEngineVersion) {
        m_host.SetEngineVersion(m_in.U32());
      } else if (selector == kDispatchToggleRunning) {
        m_running = !m_running;
        m_service->SetRunningFlag(m_running);
      } else if (selector == kDispatchSetFileCopy) {
        m_service->SetFileCopyCacheEnabled(m_in.Bool());
      } else {
        Call(selector < kDispatchKnownCount ? kDispatchKnownFunctions[selector] : m_in.U32());
      }
      FUZZ_CHECK(m_service->ProcessingItemCount() == 0);
    }
    rtsfuzz::CheckStore(m_service->CacheContextForTest());
  }

 private:
  void Call(uint32_t fn) {
    const uint8_t callFlags = m_in.U8();
    const bool nullRequest = (callFlags & kCallNullRequest) != 0;
    const bool nullReply = (callFlags & kCallNullReply) != 0;
    const bool previousNode = (callFlags & kCallPreviousNode) != 0;
    switch (fn) {
      case RTS_FN_SET_BUCKET_COUNT:
      case RTS_FN_SET_BUCKET_DEPTH:
      case RTS_FN_SET_FILE_COPY_EXPIRE_TIME: {
        void* request = nullRequest ? nullptr : m_buffers.Block(m_in, sizeof(uint32_t));
        Expect(fn, m_service->CallFunc(fn, request, nullptr), {rts::kOk, rts::kErrBadArgument});
        break;
      }
      case RTS_FN_REMOVE_PATH: {
        void* request = nullRequest ? nullptr : const_cast<char16_t*>(m_buffers.Text(m_in));
        Expect(fn, m_service->CallFunc(fn, request, nullptr),
               {rts::kOk, rts::kOkNothingToDo, rts::kErrRemovePath, rts::kErrBadArgument});
        break;
      }
      case RTS_FN_SET_DUMP_FOLDER: {
        // Dumps go below this target's folder only: the fuzzed text names a subfolder.
        std::u16string name;
        for (char16_t unit : m_in.Text16(m_in.Length())) {
          if ((unit >= u'a' && unit <= u'z') || (unit >= u'0' && unit <= u'9')) name.push_back(unit);
        }
        const char16_t* folder = m_buffers.Keep(m_host.dumpFolder.u16string() + u"/" + name);
        Expect(fn, m_service->CallFunc(fn, nullRequest ? nullptr : const_cast<char16_t*>(folder), nullptr),
               {rts::kOk, rts::kErrBadArgument});
        break;
      }
      case RTS_FN_ADD_CRC_ENTRIES:
      case RTS_FN_RAVAGE_STATE:
      case RTS_FN_RAVAGE_ADD:
      case RTS_FN_RAVAGE_ZERO: {
        void* node = nullRequest ? nullptr : m_buffers.Block(m_in, sizeof(_tarn_rts_cachenode));
        Expect(fn, m_service->CallFunc(fn, node, nullptr), {rts::kOk, rts::kErrBadArgument, rts::kErrCrcInsert});
        break;
      }
      case RTS_FN_SCAN_DECISION:
      case RTS_FN_RECORD_SCAN_RESULT:
      case RTS_FN_FILE_COPY_LOOKUP:
      case RTS_FN_RECORD_FILE_COPY_RESULT:
        FileRequest(fn, nullRequest, nullReply, previousNode);
        break;
      case RTS_FN_HOST_EVENT:
      case RTS_FN_HOST_EVENT_ALT:
        Event(fn, nullRequest);
        break;
      case RTS_FN_DUMP:
      case RTS_COMMAND_DUMP:
        // A dump writes four files: a few per input keep the fuzzer off the disk.
        if (++m_dumps > kMaxDumps) break;
        Expect(fn, m_service->CallFunc(fn, nullptr, nullptr), {rts::kOk});
        break;
      default: {
        void* request = nullRequest ? nullptr : m_buffers.Block(m_in, 16);
        void* reply = nullReply ? nullptr : m_buffers.Block(m_in, 16);
        Expect(fn, m_service->CallFunc(fn, request, reply), {rts::kErrNotSupported});
      }
    }
  }

  void FileRequest(uint32_t fn, bool nullRequest, bool nullReply, bool previousNode) {
    RTS_FileRequest* request = nullptr;
    if (!nullRequest) {
      request = reinterpret_cast<RTS_FileRequest*>(m_buffers.Block(m_in, sizeof(RTS_FileRequest)));
      request->pszFullPath = m_in.Bool() ? nullptr : m_buffers.Text(m_in);
    }
    _tarn_rts_cachenode* node = nullptr;
    if (!nullReply) {
      if (previousNode) {
        node = reinterpret_cast<_tarn_rts_cachenode*>(m_buffers.Zeroed(sizeof(_tarn_rts_cachenode)));
        *node = m_lastNode;
      } else {
        node = reinterpret_cast<_tarn_rts_cachenode*>(m_buffers.Block(m_in, sizeof(_tarn_rts_cachenode)));
      }
    }
    const int32_t result = m_service->CallFunc(fn, request, node);
    switch (fn) {
      case 8:
        Expect(fn, result, {rts::kOk, rts::kErrBadArgument});
        if (result == rts::kOk) {
          FUZZ_CHECK(node->iCacheRC == kRtsStateNoRecord || node->iCacheRC == kRtsStateValid ||
                     node->iCacheRC == kRtsStateWriteException);
          FUZZ_CHECK(node->bScanNeeded <= 1);
          FUZZ_CHECK(node->uiFileNameLength == request->uiFullPathLength);
          FUZZ_CHECK(TerminatedUpperKey(node->szFileName));
        }
        break;
      case 9:
        Expect(fn, result, {rts::kOk, rts::kErrBadArgument, rts::kErrCreateOrWrite});
        break;
      case 10:
        Expect(fn, result, {rts::kOk, rts::kErrBadArgument, rts::kErrUnavailable});
        if (result == rts::kOk) {
          FUZZ_CHECK(node->iCacheRC == kRtsStateNoRecord || node->iCacheRC == kRtsStateValid ||
                     node->iCacheRC == kRtsStateExpired);
        }
        break;
      default:
        Expect(fn, result, {rts::kOk, rts::kErrBadArgument, rts::kErrCreateOrWrite, rts::kErrUnavailable});
    }
    if (node != nullptr) m_lastNode = *node;
  }

  void Event(uint32_t fn, bool nullRequest) {
    if (nullRequest) {
      Expect(fn, m_service->CallFunc(fn, nullptr, nullptr), {rts::kErrBadArgument});
      return;
    }
    auto* record = reinterpret_cast<RTS_EventRecord*>(m_buffers.Block(m_in, sizeof(RTS_EventRecord)));
    const uint8_t selector = m_in.U8();
    record->uiEventID = selector < kDispatchEventCount ? kDispatchKnownEvents[selector] : m_in.U32();
    TARN_DataHandle message{0, 0};
    if (record->uiEventID == RTS_EVENT_CRC_DIFFERENCE) {
      record->crc.pCrcKey = m_in.Bool() ? nullptr : m_buffers.Block(m_in, 18);
    } else if (record->uiEventID == RTS_EVENT_CONFIG_CHANGE && m_in.Bool()) {
      const std::vector<uint8_t> script = m_in.Bytes(m_in.U16());
      rtsfuzz::FuzzInput scriptInput(script.data(), script.size());
      message = rtsfuzz::BuildMessage(scriptInput);
      record->hConfigMessage = message;
    }
    const int32_t result = m_service->CallFunc(fn, record, nullptr);
    Expect(fn, result, {rts::kOk, rts::kErrNotSupported, rts::kErrCrcPurge, rts::kErrCrcNoKey, rts::kErrNoMemory});
    if (message.uiKind != 0 || message.ullRef != 0) TARN_Msg_DestroyDataHandle(&message);
  }

  static void Expect(uint32_t fn, int32_t result, std::initializer_list<int32_t> allowed) {
    (void)fn;
    FUZZ_CHECK(OneOf(result, allowed));
  }

  rtsfuzz::FuzzInput& m_in;
  Host& m_host;
  Buffers m_buffers;
  std::unique_ptr<IRTSCacheInterface> m_service;
  _tarn_rts_cachenode m_lastNode;
  bool m_running = false;
  int m_dumps = 0;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rtsfuzz::EnableAllLogLevels();
  TheHost();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t handlesBefore = tarnref::LiveMessageHandles();
  {
    rtsfuzz::QuietLog quiet;
    rtsfuzz::FuzzInput in(data, size);
    Session session(in, TheHost());
    session.Run();
  }
  FUZZ_CHECK(tarnref::LiveMessageHandles() == handlesBefore);
  return 0;
}
