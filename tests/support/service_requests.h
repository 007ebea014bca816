// Requests to a service object as the host's scanner and event service send them, for
// the reliability tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "common/result_codes.h"
#include "pluggable/request_records.h"
#include "pluggable/rts_cache_interface.h"
#include "rtscache/rtscache.h"
#include "support/file_call.h"

namespace reltest {

using rtstest::FileCall;

// Function 8; the node as the dispatcher left it.
inline _tarn_rts_cachenode Lookup(IRTSCacheInterface& service, const std::u16string& path, int32_t* result = nullptr) {
  FileCall call(path);
  const int32_t r = service.CallFunc(RTS_FN_SCAN_DECISION, &call.request, &call.node);
  if (result != nullptr) *result = r;
  return call.node;
}

// Function 8, then 9 with the outcome on the node it left: the result of function 9.
inline int32_t Record(IRTSCacheInterface& service, const std::u16string& path, uint32_t scanCount, uint8_t table = 0,
                      bool clean = true) {
  FileCall call(path);
  call.node.bUseSecondTable = table;
  const int32_t looked = service.CallFunc(RTS_FN_SCAN_DECISION, &call.request, &call.node);
  if (looked != rts::kOk) return looked;
  call.node.bCacheResult = clean ? 1 : 0;
  call.node.uiCountOfVirusScan = scanCount;
  return service.CallFunc(RTS_FN_RECORD_SCAN_RESULT, &call.request, &call.node);
}

inline int32_t Event(IRTSCacheInterface& service, uint32_t eventID, TARN_DataHandle message = TARN_DataHandle{0, 0}) {
  RTS_EventRecord record = rtstest::EventRecordFor(eventID, message);
  return service.CallFunc(RTS_FN_HOST_EVENT, &record, nullptr);
}

inline int32_t CrcDifference(IRTSCacheInterface& service, const uint8_t* key) {
  RTS_EventRecord record = rtstest::EventRecordFor(RTS_EVENT_CRC_DIFFERENCE);
  record.crc.pCrcKey = key;
  return service.CallFunc(RTS_FN_HOST_EVENT, &record, nullptr);
}

// A node for the ravage functions (13 to 15), which take the node as the request.
inline _tarn_rts_cachenode RavageNode(const std::u16string& path) { return rtstest::NodeFor(path, RTS_STATE_VALID); }

}  // namespace reltest
