// Owns one host message handle. The host reads a request message from, and writes a
// reply message to, the handle at byte offset 8 of this object, right after its table
// pointer: keep the destructor the only virtual operation and the handle the first member.
#pragma once

#include <cstdint>
#include <string>

#include "tarn/tarn_types.h"

class TARN_DataHandleWrapper {
 public:
  // A zero handle, to be filled by sharing or by the host.
  TARN_DataHandleWrapper() = default;
  // A new, empty message with the name ID.
  explicit TARN_DataHandleWrapper(uint32_t nameID);
  virtual ~TARN_DataHandleWrapper();
  TARN_DataHandleWrapper(const TARN_DataHandleWrapper&) = delete;
  TARN_DataHandleWrapper& operator=(const TARN_DataHandleWrapper&) = delete;

  TARN_DataHandle& Handle() { return m_handle; }
  const TARN_DataHandle& Handle() const { return m_handle; }
  bool IsNull() const { return m_handle.uiKind == 0 && m_handle.ullRef == 0; }
  // Makes this wrapper a second reference to the source message.
  int32_t ShareFrom(TARN_DataHandle source);
  void Reset();

  // The first value (index 0) of a text field, up to its first NUL. The string is
  // emptied first; an absent or empty field answers the length query's result. Texts
  // above 1024 characters are read through the heap (0xe0190016 when that fails).
  int32_t GetString(uint32_t fieldID, std::string& out) const;
  int32_t GetWString(uint32_t fieldID, std::u16string& out) const;

  // The handle inside a host object laid out like a wrapper.
  static TARN_DataHandle* HandleIn(void* wrapperLayout);

 private:
  TARN_DataHandle m_handle{0, 0};
};

constexpr size_t kTarnWrapperHandleOffset = 8;
