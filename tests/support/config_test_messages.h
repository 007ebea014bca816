// Reading configuration messages field by field through the message library, for the
// configuration client's tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/message_helper.h"
#include "tarn/tarn_msg.h"
#include "tarnref/message_stats.h"

namespace configtest {

using hosttest::OwnedMessage;

// A negative result becomes nullopt, so a failed read can't be mistaken for a stored 0.
inline std::optional<int32_t> Int32(TARN_DataHandle h, uint32_t field, uint32_t index = 0) {
  int32_t value = 0;
  if (TARN_Msg_GetInt32At(h, field, index, &value) < 0) return std::nullopt;
  return value;
}

inline std::optional<uint32_t> UInt32(TARN_DataHandle h, uint32_t field, uint32_t index = 0) {
  uint32_t value = 0;
  if (TARN_Msg_GetUInt32At(h, field, index, &value) < 0) return std::nullopt;
  return value;
}

// Asks twice: the call without a buffer only supplies the length, and the second gets length + 1
// chars, one spare for a terminator. A 3-character text uses a buffer of 4 and returns 3.
inline std::optional<std::string> Text(TARN_DataHandle h, uint32_t field) {
  uint32_t length = 0;
  if (TARN_Msg_GetStringAt(h, field, 0, nullptr, 0, &length) < 0) return std::nullopt;
  std::vector<char> buffer(length + 1);
  if (TARN_Msg_GetStringAt(h, field, 0, buffer.data(), length + 1, &length) < 0) return std::nullopt;
  return std::string(buffer.data(), length);
}

// The length sizes a char16_t vector, so here it counts code units, not bytes.
inline std::optional<std::u16string> WideText(TARN_DataHandle h, uint32_t field) {
  uint32_t length = 0;
  if (TARN_Msg_GetWStringAt(h, field, 0, nullptr, 0, &length) < 0) return std::nullopt;
  std::vector<char16_t> buffer(length + 1);
  if (TARN_Msg_GetWStringAt(h, field, 0, buffer.data(), length + 1, &length) < 0) return std::nullopt;
  return std::u16string(buffer.data(), length);
}

inline std::optional<std::vector<unsigned char>> Bytes(TARN_DataHandle h, uint32_t field) {
  uint32_t length = 0;
  if (TARN_Msg_GetBinaryAt(h, field, 0, nullptr, 0, &length) < 0) return std::nullopt;
  std::vector<unsigned char> buffer(length);
  // An empty field skips the second call, as an empty vector's data() may be null, and gives an
  // empty vector, not nullopt.
  if (length != 0 && TARN_Msg_GetBinaryAt(h, field, 0, buffer.data(), length, &length) < 0) return std::nullopt;
  return buffer;
}

inline uint32_t NameID(TARN_DataHandle h) {
  // The call's result is ignored; if it writes nothing, this marker is what the caller sees.
  uint32_t nameID = 0xffffffffu;
  TARN_Msg_GetNameID(h, &nameID);
  return nameID;
}

inline uint32_t Count(TARN_DataHandle h, uint32_t id) {
  uint32_t count = 0xffffffffu;
  TARN_Msg_GetSizeOf(h, id, &count);
  return count;
}

// The index-th item of that name ID, as an owned handle (zero when absent).
class Item : public OwnedMessage {
 public:
  Item(TARN_DataHandle container, uint32_t nameID, uint32_t index = 0) {
    // h starts as zero, so a fetch that writes nothing leaves Present() false and the base
    // destructor idle.
    TARN_Msg_GetDataAt(container, nameID, index, &h);
  }
  bool Present() const { return !hosttest::IsZero(h); }
};

// Fails the test when a test leaves message handles behind.
class HandleLeakCheck : public ::testing::Test {
 protected:
  // TearDown compares with this baseline, not with zero. A derived fixture that overrides SetUp
  // must call this one, and handles held in fixture members still count, as they outlive TearDown.
  void SetUp() override { m_liveHandles = tarnref::LiveMessageHandles(); }
  void TearDown() override { EXPECT_EQ(tarnref::LiveMessageHandles(), m_liveHandles) << "message handles leaked"; }

 private:
  size_t m_liveHandles = 0;
};

}  // namespace configtest
