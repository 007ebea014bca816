// The records a host sends the plug-in's functions, built from the boundary header only.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>

#include "rtscache/rtscache.h"

namespace rtstest {

// A node of zeros, as the scanner starts one.
inline _tarn_rts_cachenode EmptyNode() {
  _tarn_rts_cachenode node;
  std::memset(&node, 0, sizeof(node));
  return node;
}

// A node that names a file by its key (the ravage functions take it as the request; the
// store's operations look it up), in the given state.
inline _tarn_rts_cachenode NodeFor(const std::u16string& key, uint32_t state) {
  _tarn_rts_cachenode node = EmptyNode();
  std::memcpy(node.szFileName, key.data(), key.size() * sizeof(char16_t));
  node.uiFileNameLength = static_cast<uint32_t>(key.size());
  node.iCacheRC = state;
  return node;
}

// A host event for function 24101, with its configuration message where it has one.
inline RTS_EventRecord EventRecordFor(uint32_t eventID, TARN_DataHandle message = TARN_DataHandle{0, 0}) {
  RTS_EventRecord record;
  std::memset(&record, 0, sizeof(record));
  record.uiEventID = eventID;
  record.hConfigMessage = message;
  return record;
}

// A file request for functions 8 to 11, pointing at fullPath (which must outlive it).
inline RTS_FileRequest FileRequestFor(const std::u16string& fullPath, const std::u16string& baseName = u"") {
  RTS_FileRequest request;
  std::memset(&request, 0, sizeof(request));
  request.pszFullPath = fullPath.c_str();
  request.uiFullPathLength = static_cast<uint32_t>(fullPath.size());
  std::memcpy(request.szBaseName, baseName.data(), baseName.size() * sizeof(char16_t));
  request.uiBaseNameLength = static_cast<uint32_t>(baseName.size());
  return request;
}

// A file request for functions 8 to 11 and the node the scanner keeps for it between
// them. The request points into the object's own copy of the path (not copyable).
struct FileCall {
  explicit FileCall(std::u16string fullPath, const std::u16string& baseName = u"")
      : path(std::move(fullPath)), request(FileRequestFor(path, baseName)), node(EmptyNode()) {}
  FileCall(const FileCall&) = delete;
  FileCall& operator=(const FileCall&) = delete;
  void ResetNode() { node = EmptyNode(); }

  std::u16string path;
  RTS_FileRequest request;
  _tarn_rts_cachenode node;
};

}  // namespace rtstest
