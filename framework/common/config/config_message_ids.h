// Name and field IDs of the configuration batch messages exchanged with the host's
// configuration service, and the value type codes they carry.
#pragma once

#include <cstdint>

namespace rtsconfig {

// Batch message and its own field.
constexpr uint32_t kBatchNameID = 0x70001;
constexpr uint32_t kFieldBatchType = 0x70003;
constexpr uint32_t kBatchTypeDefault = 2;

// Header item and the items nested in it.
constexpr uint32_t kHeaderNameID = 0x20515;
constexpr uint32_t kFieldHeaderText1 = 0x207d3;
constexpr uint32_t kHeaderTextsNameID = 0x10002;
constexpr uint32_t kFieldHeaderText2 = 0x2076d;
constexpr uint32_t kFieldHeaderText3 = 0x2076e;
constexpr uint32_t kHeaderWideNameID = 0x10001;
constexpr uint32_t kFieldHeaderNumber = 0x20641;
constexpr uint32_t kFieldHeaderWideText = 0x20640;
constexpr uint32_t kHeaderNumbersNameID = 0x10003;
constexpr uint32_t kFieldHeaderNumbers[3] = {0x20899, 0x2089a, 0x2089b};

// Command item.
constexpr uint32_t kCommandNameID = 0x70002;
constexpr uint32_t kFieldCommandType = 0x70006;
constexpr uint32_t kFieldConfigID = 0x70004;
constexpr uint32_t kFieldCommandResult = 0x70008;
constexpr uint32_t kFieldValueType = 0x70007;
// The value's own message, its name ID and its one field share this ID.
constexpr uint32_t kValueNameID = 0x70005;
constexpr uint32_t kFieldValue = 0x70005;

constexpr uint32_t kCommandTypeRead = 4;

enum ConfigValueType : uint32_t {
  kValueNone = 0,
  kValueComplex = 1,
  kValueBool = 2,
  kValueInt8 = 3,
  kValueInt16 = 4,
  kValueInt32 = 5,
  kValueInt64 = 6,
  kValueUInt8 = 7,
  kValueUInt16 = 8,
  kValueUInt32 = 9,
  kValueUInt64 = 10,
  kValueWString = 11,
};

}  // namespace rtsconfig
