// Result codes of the exports, CallFunc and the service operations, as the plug-in's
// code names those of the boundary. High bit clear: success.
#pragma once

#include <cstdint>

#include "rtscache/rtscache_results.h"

namespace rts {

constexpr int32_t kOk = RTS_OK;
constexpr int32_t kOkNothingToDo = RTS_OK_NOTHING_TO_DO;
constexpr int32_t kOkAlreadyInitialized = RTS_OK_ALREADY_INITIALIZED;
constexpr int32_t kNotifyHandled = RTS_NOTIFY_HANDLED;
constexpr int32_t kErrNotInitialized = RTS_ERR_NOT_INITIALIZED;
constexpr int32_t kErrNotSupported = RTS_ERR_NOT_SUPPORTED;
constexpr int32_t kErrCannotStart = RTS_ERR_CANNOT_START;
constexpr int32_t kErrBadArgument = RTS_ERR_BAD_ARGUMENT;
constexpr int32_t kErrCacheFileOpen = RTS_ERR_CACHE_FILE_OPEN;
constexpr int32_t kErrCacheFileDecrypt = RTS_ERR_CACHE_FILE_DECRYPT;
constexpr int32_t kErrCreateOrWrite = RTS_ERR_CREATE_OR_WRITE;
constexpr int32_t kErrUnavailable = RTS_ERR_UNAVAILABLE;
constexpr int32_t kErrSnapshotMismatch = RTS_ERR_SNAPSHOT_MISMATCH;
constexpr int32_t kErrRemovePath = RTS_ERR_REMOVE_PATH;
constexpr int32_t kErrCrcInsert = RTS_ERR_CRC_INSERT;
constexpr int32_t kErrCrcPurge = RTS_ERR_CRC_PURGE;
constexpr int32_t kErrCrcNoKey = RTS_ERR_CRC_NO_KEY;
constexpr int32_t kErrNoMemory = RTS_ERR_NO_MEMORY;

}  // namespace rts
