// Requests to a service object as the host's scanner and event service send them, for
// the reliability tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "common/result_codes.h"
#include "pluggable/request_records.h"
#include "pluggable/rts_cache_interface.h"

namespace reltest {

constexpr uint32_t kEventPurge = 0x5002d000;
constexpr uint32_t kEventCrcDifference = 0x5002d001;
constexpr uint32_t kEventPatternUpdate = 0x5002d002;
constexpr uint32_t kEventConfigChange = 0x40016002;

// A file request and the node the scanner keeps for it between functions 8 and 9.
struct FileCall {
  explicit FileCall(std::u16string fullPath, std::u16string baseName = u"") : path(std::move(fullPath)) {
    std::memset(&request, 0, sizeof(request));
    std::memset(&node, 0, sizeof(node));
    request.pszFullPath = path.c_str();
    request.uiFullPathLength = static_cast<uint32_t>(path.size());
    std::memcpy(request.szBaseName, baseName.data(), baseName.size() * sizeof(char16_t));
    request.uiBaseNameLength = static_cast<uint32_t>(baseName.size());
  }
  std::u16string path;
  RTS_FileRequest request;
  _tarn_rts_cachenode node;
};

// Function 8; the node as the dispatcher left it.
inline _tarn_rts_cachenode Lookup(IRTSCacheInterface& service, const std::u16string& path, int32_t* result = nullptr) {
  FileCall call(path);
  const int32_t r = service.CallFunc(8, &call.request, &call.node);
  if (result != nullptr) *result = r;
  return call.node;
}

// Function 8, then 9 with the outcome on the node it left: the result of function 9.
inline int32_t Record(IRTSCacheInterface& service, const std::u16string& path, uint32_t scanCount, uint8_t table = 0,
                      bool clean = true) {
  FileCall call(path);
  call.node.bUseSecondTable = table;
  const int32_t looked = service.CallFunc(8, &call.request, &call.node);
  if (looked != rts::kOk) return looked;
  call.node.bCacheResult = clean ? 1 : 0;
  call.node.uiCountOfVirusScan = scanCount;
  return service.CallFunc(9, &call.request, &call.node);
}

inline int32_t Event(IRTSCacheInterface& service, uint32_t eventID, TARN_DataHandle message = TARN_DataHandle{0, 0}) {
  RTS_EventRecord record;
  std::memset(&record, 0, sizeof(record));
  record.uiEventID = eventID;
  record.hConfigMessage = message;
  return service.CallFunc(24101, &record, nullptr);
}

inline int32_t CrcDifference(IRTSCacheInterface& service, const uint8_t* key) {
  RTS_EventRecord record;
  std::memset(&record, 0, sizeof(record));
  record.uiEventID = kEventCrcDifference;
  record.crc.pCrcKey = key;
  return service.CallFunc(24101, &record, nullptr);
}

// A node for the ravage functions (13 to 15), which take the node as the request.
inline _tarn_rts_cachenode RavageNode(const std::u16string& path) {
  _tarn_rts_cachenode node;
  std::memset(&node, 0, sizeof(node));
  std::memcpy(node.szFileName, path.data(), path.size() * sizeof(char16_t));
  node.uiFileNameLength = static_cast<uint32_t>(path.size());
  node.iCacheRC = kRtsStateValid;
  return node;
}

}  // namespace reltest
