// Configuration batches from fuzz bytes: a flags byte (bit 0: the configuration service
// refuses the batch; bits 1-2: the switches' values beforehand), then a message program
// (support/message_script.h) that builds the batch message. The message is read as a
// batch, written back and read again (same answers for every ID and type), applied as
// a configuration-change event and answered as the reply of the start-up load, which
// applies all eight settings or none. No message handle is left behind.
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/config/config_batch_commands.h"
#include "common/result_codes.h"
#include "pluggable/request_records.h"
#include "pluggable/rts_cache_interface.h"
#include "rtscache/rtscache_cachefile.h"
#include "rtscache/rtscache_ids.h"
#include "support/fuzz_bytes.h"
#include "support/fuzz_check.h"
#include "support/fuzz_log.h"
#include "support/message_script.h"
#include "support/plugin_settings.h"
#include "tarn/tarn_msg.h"
#include "tarnref/message_stats.h"
#include "tarnref/organizer.h"
#include "tarnref/service.h"

namespace {

using namespace rtstest;  // the settings' short names
// Read for every input, even when the batch lacks some of them, so absent settings are exercised
// as well as present ones.
constexpr uint32_t kAllSettings[] = {kFileCopyCache, kSerialize, kThresholdMode, kThresholds,
                                     kTimeCount,     kThreshold, kTimeReset,     kBucketDepth};
constexpr uint32_t kEventConfigChange = RTS_EVENT_CONFIG_CHANGE;

// Every reading of one config ID, outputs starting from the same values.
struct Reading {
  // One result code per GetValue overload, at the index Read gives it. A type that is refused in
  // one batch and accepted in the other therefore makes two readings unequal.
  int32_t results[11] = {};
  // The outputs start from fixed, distinctive values. A refused read that writes its output in one
  // batch but not in the other then shows up as a difference, even though the codes agree.
  std::u16string text = u"unset";
  uint64_t u64 = 0x1111;
  uint32_t u32 = 0x2222;
  uint16_t u16 = 0x3333;
  uint8_t u8 = 0x44;
  int64_t i64 = -0x5555;
  int32_t i32 = -0x6666;
  int16_t i16 = -0x777;
  int8_t i8 = -0x8;
  bool b = true;
  int32_t message = 0;

  bool operator==(const Reading& o) const {
    for (int i = 0; i < 11; ++i) {
      if (results[i] != o.results[i]) return false;
    }
    return text == o.text && u64 == o.u64 && u32 == o.u32 && u16 == o.u16 && u8 == o.u8 && i64 == o.i64 &&
           i32 == o.i32 && i16 == o.i16 && i8 == o.i8 && b == o.b && message == o.message;
  }
};

// Asks for the same ID as every type in turn, whatever type the batch holds. For a nested message
// only the result code is kept, so its content takes no part in the comparison.
Reading Read(const CConfigBatchCommands& batch, uint32_t id) {
  Reading r;
  r.results[0] = batch.GetValue(id, &r.text);
  r.results[1] = batch.GetValue(id, &r.u64);
  r.results[2] = batch.GetValue(id, &r.u32);
  r.results[3] = batch.GetValue(id, &r.u16);
  r.results[4] = batch.GetValue(id, &r.u8);
  r.results[5] = batch.GetValue(id, &r.i64);
  r.results[6] = batch.GetValue(id, &r.i32);
  r.results[7] = batch.GetValue(id, &r.i16);
  r.results[8] = batch.GetValue(id, &r.i8);
  r.results[9] = batch.GetValue(id, &r.b);
  TARN_DataHandleWrapper nested;
  r.results[10] = batch.GetValue(id, &nested);
  return r;
}

// Texts are compared by value, through temporary strings, never by address.
bool SameHeader(const ConfigBatchHeader& a, const ConfigBatchHeader& b) {
  return std::string(a.szText1) == b.szText1 && std::string(a.szText2) == b.szText2 &&
         std::string(a.szText3) == b.szText3 && std::u16string(a.szWideText) == b.szWideText &&
         a.uiNumber == b.uiNumber && a.uiNumbers[0] == b.uiNumbers[0] && a.uiNumbers[1] == b.uiNumbers[1] &&
         a.uiNumbers[2] == b.uiNumbers[2];
}

// The configuration service of the start-up load: answers every batch with one message.
class ReplyService : public tarnref::Service {
 public:
  // Answers every function number alike and ignores the request. The reply is taken as a message
  // wrapper whose handle lies kTarnWrapperHandleOffset bytes in. The message is shared into that
  // slot, so the service keeps its own `answer` for a further call.
  int32_t Call(uint32_t, void*, void* reply) override {
    if (refuse) return -23;
    if (reply == nullptr) return -23;
    auto* slot = reinterpret_cast<TARN_DataHandle*>(static_cast<unsigned char*>(reply) + kTarnWrapperHandleOffset);
    return TARN_Msg_ShareDataHandle(answer, slot);
  }
  // Set by CheckStartUpLoad for one load and cleared afterwards. The message belongs to the fuzz
  // entry point, which destroys it at the end of the input.
  TARN_DataHandle answer{0, 0};
  bool refuse = false;
};

struct Host {
  Host() : service(std::make_shared<ReplyService>()) {
    organizer.AddService(PluginInterfaceID{5, 51}, service);
    // Created without an organizer, unlike the instances CheckStartUpLoad makes from this host's
    // table. Its settings are put in place by CheckChangeEvent before each event.
    running = std::make_unique<IRTSCacheInterface>(nullptr);
    FUZZ_CHECK(running->Init(u"") == 1);
  }
  tarnref::Organizer organizer;
  std::shared_ptr<ReplyService> service;
  std::unique_ptr<IRTSCacheInterface> running;  // receives the change events
};

Host& TheHost() {
  static Host* host = new Host();  // lives for the process: tear-down order is the fuzzer's
  return *host;
}

// The switch is seen through a call's answer: any code except kErrUnavailable counts as enabled,
// including a failure caused by the null arguments.
bool FileCopyEnabled(IRTSCacheInterface& s) { return s.CallFunc(10, nullptr, nullptr) != rts::kErrUnavailable; }
bool SerializeEnabled(IRTSCacheInterface& s) { return s.SerializeCache() != rts::kErrUnavailable; }

void CheckRoundTrip(const CConfigBatchCommands& batch, const std::set<uint32_t>& ids) {
  TARN_DataHandleWrapper written;
  batch.WriteToMessage(written);
  const CConfigBatchCommands again(written);
  FUZZ_CHECK(again.IsAllocated());
  FUZZ_CHECK(again.Implementation()->m_uiBatchType == batch.Implementation()->m_uiBatchType);
  FUZZ_CHECK(SameHeader(again.Implementation()->m_header, batch.Implementation()->m_header));
  // The IDs of both sides are compared. `ids` covers commands lost on the way, and the commands
  // read back add those that were not in the original.
  std::set<uint32_t> all = ids;
  for (const auto& entry : again.Implementation()->m_commands) all.insert(entry.first);
  for (uint32_t id : all) FUZZ_CHECK(Read(again, id) == Read(batch, id));
}

// `seed` is the value the file-copy switch starts with when the batch does not carry it; the
// serialize switch then starts with the opposite, so a mix-up of the two is noticed.
void CheckChangeEvent(const CConfigBatchCommands& batch, TARN_DataHandle message, bool seed) {
  IRTSCacheInterface& s = *TheHost().running;
  RTS_CacheContext& ctx = s.CacheContextForTest();
  bool fileCopy = true, serialize = true;
  uint32_t timeCount = 0, threshold = 0, timeReset = 0;
  const bool hasFileCopy = batch.GetValue(kFileCopyCache, &fileCopy) >= 0;
  const bool hasSerialize = batch.GetValue(kSerialize, &serialize) >= 0;
  const bool hasTimeCount = batch.GetValue(kTimeCount, &timeCount) >= 0;
  const bool hasThreshold = batch.GetValue(kThreshold, &threshold) >= 0;
  const bool hasTimeReset = batch.GetValue(kTimeReset, &timeReset) >= 0;
  // Beforehand each setting holds something else than what the event carries.
  s.SetFileCopyCacheEnabled(hasFileCopy ? !fileCopy : seed);
  s.SetSerializeEnabled(hasSerialize ? !serialize : !seed);
  // The complement always differs from the value read. If the event carries 200, the field starts
  // at 4294967095 and must end at 200; if it carries none, the field must still hold the
  // complement afterwards.
  ctx.uiWriteExceptionTimeCount = ~timeCount;
  ctx.uiWriteExceptionThreshold = ~threshold;
  ctx.uiWriteExceptionTimeReset = ~timeReset;
  // The bucket depth must survive the event unchanged, even when the batch carries kBucketDepth.
  const uint32_t depth = ctx.uiBucketDepth;

  RTS_EventRecord record{};
  record.uiEventID = kEventConfigChange;
  record.hConfigMessage = message;
  const int32_t result = s.CallFunc(RTS_FN_HOST_EVENT, &record, nullptr);
  // Both codes are accepted, and the checks on the settings below hold for either.
  FUZZ_CHECK(result == rts::kOk || result == rts::kErrNoMemory);
  FUZZ_CHECK(FileCopyEnabled(s) == (hasFileCopy ? fileCopy : seed));
  FUZZ_CHECK(SerializeEnabled(s) == (hasSerialize ? serialize : !seed));
  FUZZ_CHECK(ctx.uiWriteExceptionTimeCount == (hasTimeCount ? timeCount : ~timeCount));
  FUZZ_CHECK(ctx.uiWriteExceptionThreshold == (hasThreshold ? threshold : ~threshold));
  FUZZ_CHECK(ctx.uiWriteExceptionTimeReset == (hasTimeReset ? timeReset : ~timeReset));
  FUZZ_CHECK(ctx.uiBucketDepth == depth);
}

void CheckStartUpLoad(const CConfigBatchCommands& batch, TARN_DataHandle message, bool refuse) {
  Host& host = TheHost();
  host.service->answer = message;
  host.service->refuse = refuse;
  bool fileCopy = true, serialize = true, thresholdMode = false;
  uint32_t timeCount = 0, threshold = 0, timeReset = 0, depth = 0;
  std::u16string thresholds;
  // One setting that is missing, or that does not read as its type, makes the batch incomplete.
  // The chain stops there and leaves later variables at their initial values, which is harmless
  // because they are used only when `complete` is true.
  const bool complete =
      !refuse && batch.GetValue(kFileCopyCache, &fileCopy) >= 0 && batch.GetValue(kSerialize, &serialize) >= 0 &&
      batch.GetValue(kThresholdMode, &thresholdMode) >= 0 && batch.GetValue(kThresholds, &thresholds) >= 0 &&
      batch.GetValue(kTimeCount, &timeCount) >= 0 && batch.GetValue(kThreshold, &threshold) >= 0 &&
      batch.GetValue(kTimeReset, &timeReset) >= 0 && batch.GetValue(kBucketDepth, &depth) >= 0;

  // A fresh instance for each input, so a refused load can be checked against the defaults.
  IRTSCacheInterface s(host.organizer.Table());
  const int32_t result = s.LoadSystemConfig();
  host.service->answer = TARN_DataHandle{0, 0};
  RTS_CacheContext& ctx = s.CacheContextForTest();
  if (!complete) {
    FUZZ_CHECK(result == rts::kErrNotInitialized);
    // A batch with seven good settings must leave the same defaults as an empty one: nothing is
    // applied before all eight have been read.
    FUZZ_CHECK(!ctx.bThresholdMode && ctx.uiBucketDepth == 50 && ctx.uiWriteExceptionTimeCount == 200 &&
               ctx.uiWriteExceptionThreshold == 5 && ctx.uiWriteExceptionTimeReset == 1500);
    FUZZ_CHECK(s.Thresholds().GetThresholdCount() == 0);
    return;
  }
  FUZZ_CHECK(result == rts::kOk);
  // A depth above the largest the configuration takes gives the default; 0 (no limit) is taken.
  const uint32_t expectedDepth = depth > RTS_MAX_BUCKET_DEPTH ? RTS_DEFAULT_BUCKET_DEPTH : depth;
  FUZZ_CHECK(ctx.bThresholdMode == thresholdMode && ctx.uiBucketDepth == expectedDepth &&
             ctx.uiWriteExceptionTimeCount == timeCount && ctx.uiWriteExceptionThreshold == threshold &&
             ctx.uiWriteExceptionTimeReset == timeReset);
  if (thresholdMode) {
    // Holds for an invalid text too, since the default thresholds are installed in its place.
    FUZZ_CHECK(s.Thresholds().GetThresholdCount() > 0);
    // With "3, 2; -1, 4" the last allowed difference is 4, so the history must hold 5 versions.
    FUZZ_CHECK(s.HistoricalVersions().GetCapacity() == s.Thresholds().GetLastAllowedVerDiff() + 1);
  } else {
    // The thresholds text had to be readable for the load to succeed, but outside threshold mode
    // it is not installed.
    FUZZ_CHECK(s.Thresholds().GetThresholdCount() == 0);
  }
  FUZZ_CHECK(s.Init(u"") == 1);
  // Checked after Init, which must not undo the switches the load has set.
  FUZZ_CHECK(FileCopyEnabled(s) == fileCopy);
  FUZZ_CHECK(SerializeEnabled(s) == serialize);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rtsfuzz::EnableAllLogLevels();
  // Built before the first input, so that handles the host may create are not counted against that
  // input.
  TheHost();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Counted outside the block below, so every wrapper and batch of this input is gone when the
  // count is compared at the end.
  const size_t handlesBefore = tarnref::LiveMessageHandles();
  {
    rtsfuzz::QuietLog quiet;
    rtsfuzz::FuzzInput in(data, size);
    const uint8_t flags = in.U8();
    TARN_DataHandle message = rtsfuzz::BuildMessage(in);
    {
      TARN_DataHandleWrapper wrapper;
      wrapper.ShareFrom(message);
      const CConfigBatchCommands batch(wrapper);
      FUZZ_CHECK(batch.IsAllocated());
      std::set<uint32_t> ids(std::begin(kAllSettings), std::end(kAllSettings));
      // The two ends of the ID range join the eight settings and the batch's own IDs; if the batch
      // does hold one of them, it is simply compared like the others.
      ids.insert(0);
      ids.insert(0xFFFFFFFFu);
      for (const auto& entry : batch.Implementation()->m_commands) ids.insert(entry.first);
      for (uint32_t id : ids) {
        // An ID without a command must be refused with the same code for all eleven types.
        if (batch.Implementation()->m_commands.count(id) == 0) {
          const Reading absent = Read(batch, id);
          for (int32_t r : absent.results) FUZZ_CHECK(r == rts::kErrBadArgument);
        }
      }
      CheckRoundTrip(batch, ids);
      CheckChangeEvent(batch, message, (flags & 2) != 0);
      CheckStartUpLoad(batch, message, (flags & 1) != 0);
    }
    // Releases the handle BuildMessage returned, after the inner block has ended the wrapper and
    // the batch that were made from it.
    TARN_Msg_DestroyDataHandle(&message);
  }
  FUZZ_CHECK(tarnref::LiveMessageHandles() == handlesBefore);
  return 0;
}
