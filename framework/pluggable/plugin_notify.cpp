// Host notifications and their reply messages.
#include "common/config/data_handle_wrapper.h"
#include "common/log/log_record.h"
#include "common/result_codes.h"
#include "pluggable/plugin_exports.h"
#include "pluggable/plugin_module.h"
#include "pluggable/rts_cache_interface.h"
#include "rtscache/rtscache_ids.h"
#include "tarn/tarn_msg.h"

namespace {

constexpr char16_t kLogSource[] = u"RTSCachePlugin";

enum NotifyID : uint32_t {
  kNotifyFirst = RTS_NOTIFY_STOP,
  kNotifyStop = RTS_NOTIFY_STOP,
  kNotifyStarted = RTS_NOTIFY_STARTED,
  kNotifyIdle = RTS_NOTIFY_IDLE,
  kNotifyEntryList = RTS_NOTIFY_ENTRY_LIST,
  kNotifyModuleInfo = RTS_NOTIFY_MODULE_INFO,
  kNotifyNothing = RTS_NOTIFY_NOTHING,
  kNotifyShutdown = RTS_NOTIFY_SHUTDOWN,
};

constexpr uint32_t kEntryListNameID = 0x10017;
constexpr uint32_t kModuleInfoNameID = 0x10018;
constexpr uint32_t kFieldReplyHeader = 0x20001;

void BuildEntryList(TARN_DataHandle reply) {
  TARN_Msg_PutUInt32(reply, kFieldReplyHeader, 0);
  TARN_Msg_PutUInt32(reply, 1, 1);
  // The fields that follow are numbered from 30: base + 1 is field 31, the loop zeroes fields 33
  // to 36, and base + 16 is field 46.
  const uint32_t base = 30 * 1;
  TARN_Msg_PutInt32(reply, base + 1, 9);
  TARN_Msg_PutInt32(reply, base + 2, 940);
  for (uint32_t field = base + 3; field <= base + 6; ++field) TARN_Msg_PutInt32(reply, field, 0);
  TARN_Msg_PutUInt32(reply, base + 7, rts::kModuleID);
  TARN_Msg_PutInt32(reply, base + 8, 3);
  // The length 2 counts the dot and the backslash, without the terminator.
  TARN_Msg_PutWString(reply, base + 15, u".\\", 2);
  TARN_Msg_PutUInt32(reply, base + 16, 1);
}

// The version is not in consecutive fields: major and minor are 2 and 3, field 4 is zero and the
// build number is in field 5.
void BuildModuleInfo(TARN_DataHandle reply) {
  TARN_Msg_PutUInt32(reply, kFieldReplyHeader, 0);
  TARN_Msg_PutUInt32(reply, 1, rts::kModuleID);
  TARN_Msg_PutUInt32(reply, 2, rts::kVersionMajor);
  TARN_Msg_PutUInt32(reply, 3, rts::kVersionMinor);
  TARN_Msg_PutUInt32(reply, 4, 0);
  TARN_Msg_PutUInt32(reply, 5, rts::kVersionBuild);
  TARN_Msg_PutInt32(reply, 6, 1);
  TARN_Msg_PutInt32(reply, 7, 0);
}

// Builds the reply in a message of its own and then puts it into the host's message. The put has
// to happen here, since the local wrapper ends with the function.
int32_t AddReply(void* message, uint32_t nameID, void (*build)(TARN_DataHandle)) {
  if (message == nullptr) return rts::kErrBadArgument;
  TARN_DataHandleWrapper reply(nameID);
  build(reply.Handle());
  TARN_Msg_PutData(*TARN_DataHandleWrapper::HandleIn(message), reply.Handle());
  return rts::kOk;
}

}  // namespace

extern "C" int32_t Plugin_Interface_OnNotify(uint32_t notifyID, uintptr_t /*param*/, void* message) {
  try {
    const rts::ServedInterface served;
    IRTSCacheInterface* service = served.Get();
    switch (notifyID) {
      case kNotifyStop:
      case kNotifyShutdown:
        if (service == nullptr) {
          RTS_LOG(5, "g_pRTSCacheInterface = NULL");
          return rts::kErrNotInitialized;
        }
        service->SetRunningFlag(false);
        service->SerializeCache();
        return rts::kNotifyHandled;
      case kNotifyStarted:
        if (service != nullptr) service->SetRunningFlag(true);
        return rts::kOk;
      case kNotifyIdle:
        return rts::kNotifyHandled;
      case kNotifyEntryList:
        return AddReply(message, kEntryListNameID, &BuildEntryList);
      case kNotifyModuleInfo:
        return AddReply(message, kModuleInfoNameID, &BuildModuleInfo);
      case kNotifyNothing:
        return rts::kOk;
      default:
        return rts::kErrNotSupported;
    }
  } catch (...) {
    return rts::kErrNoMemory;
  }
}
