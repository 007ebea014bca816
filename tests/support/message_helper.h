// Message handles owned by a test, and the caller-side object layout host services read.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tarn/tarn_msg.h"

namespace hosttest {

// Owns one handle; destroys it at scope end if still live.
class OwnedMessage {
 public:
  explicit OwnedMessage(uint32_t nameID) { TARN_Msg_CreateDataHandle(nameID, &h); }
  OwnedMessage() = default;  // a zero handle, to be filled by sharing
  ~OwnedMessage() {
    if (h.uiKind != 0 || h.ullRef != 0) TARN_Msg_DestroyDataHandle(&h);
  }
  OwnedMessage(const OwnedMessage&) = delete;
  OwnedMessage& operator=(const OwnedMessage&) = delete;

  TARN_DataHandle h{};
};

// What a plug-in passes as request or reply: a table pointer, then the handle at 8.
struct FakeWrapper {
  void* table = nullptr;
  TARN_DataHandle handle{};
};
static_assert(offsetof(FakeWrapper, handle) == 8, "the handle lies at offset 8");

inline bool IsZero(const TARN_DataHandle& h) { return h.uiKind == 0 && h.ullRef == 0; }

inline bool SameHandle(const TARN_DataHandle& a, const TARN_DataHandle& b) {
  return a.uiKind == b.uiKind && a.ullRef == b.ullRef;
}

}  // namespace hosttest
