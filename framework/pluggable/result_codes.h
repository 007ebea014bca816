// Result codes of the exports, CallFunc and the service operations. High bit clear: success.
#pragma once

#include <cstdint>

namespace rts {

// Callers test the sign: 0x20ff0000 and 0x60ff0013 are positive as int32_t, so a result below zero
// is a failure.
constexpr int32_t kOk = 0x20ff0000;
constexpr int32_t kOkNothingToDo = 0x20ff0001;
constexpr int32_t kOkAlreadyInitialized = 0x20ff000e;
constexpr int32_t kNotifyHandled = 0x60ff0013;
// The unsigned literal is beyond the int32_t range, hence the cast. The bits stay the same and the
// value turns negative: 0xe0ff0001 becomes -520159231.
constexpr int32_t kErrNotInitialized = static_cast<int32_t>(0xe0ff0001u);
constexpr int32_t kErrNotSupported = static_cast<int32_t>(0xe0ff0002u);
constexpr int32_t kErrCannotStart = static_cast<int32_t>(0xe0ff0005u);
constexpr int32_t kErrBadArgument = static_cast<int32_t>(0xe0ff0007u);
constexpr int32_t kErrCacheFileOpen = static_cast<int32_t>(0xe0ff0008u);
constexpr int32_t kErrCacheFileDecrypt = static_cast<int32_t>(0xe0ff0009u);
constexpr int32_t kErrCreateOrWrite = static_cast<int32_t>(0xe0ff000cu);
constexpr int32_t kErrUnavailable = static_cast<int32_t>(0xe0ff000du);
constexpr int32_t kErrSnapshotMismatch = static_cast<int32_t>(0xe0ff0012u);
constexpr int32_t kErrRemovePath = static_cast<int32_t>(0xe02d0001u);
constexpr int32_t kErrCrcInsert = static_cast<int32_t>(0xe02d0005u);
constexpr int32_t kErrCrcPurge = static_cast<int32_t>(0xe02d0006u);
constexpr int32_t kErrCrcNoKey = static_cast<int32_t>(0xe02d0007u);
// Plugin_Interface_OnNotify also returns this for any exception it catches.
constexpr int32_t kErrNoMemory = static_cast<int32_t>(0xe0190016u);

}  // namespace rts
