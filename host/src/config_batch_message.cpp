/*
 * Converts between configuration settings and the nested batch messages of the configuration
 * service. Writing starts with the batch type and a fixed header, then appends one item per
 * command in the order given, and hands the caller a handle of its own. Reading goes the other way
 * but takes only the batch type, config IDs and command types, ignoring header and values.
 * Temporary messages are held by a scoped handle, so early exits release them as well.
 */
#include "config_batch_message.h"

#include <string>
#include <type_traits>

#include "tarn/tarn_msg.h"
#include "tarnref/results.h"

namespace tarnref::detail {
namespace {

constexpr uint32_t kFieldBatchType = 0x70003;
constexpr uint32_t kHeaderNameId = 0x20515;
constexpr uint32_t kHeaderTextsNameId = 0x10002;
constexpr uint32_t kHeaderWideNameId = 0x10001;
constexpr uint32_t kHeaderNumbersNameId = 0x10003;
constexpr uint32_t kCommandNameId = 0x70002;
constexpr uint32_t kFieldCommandType = 0x70006;
constexpr uint32_t kFieldConfigId = 0x70004;
constexpr uint32_t kFieldResult = 0x70008;
constexpr uint32_t kFieldTypeCode = 0x70007;
constexpr uint32_t kValueId = 0x70005;  // the value message's name ID and its field

// Destroys the handle it holds at scope end.
class Handle {
 public:
  explicit Handle(uint32_t nameId) { TARN_Msg_CreateDataHandle(nameId, &h); }
  Handle() = default;
  // Either half being nonzero counts as a live handle; only the all-zero form is left alone.
  ~Handle() {
    if (h.uiKind != 0 || h.ullRef != 0) TARN_Msg_DestroyDataHandle(&h);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  TARN_DataHandle h{};
};

template <typename T>
void PutLittleEndian(TARN_DataHandle message, T value) {
  using Unsigned = typename std::make_unsigned<T>::type;
  unsigned char bytes[sizeof(T)];
  // Shifting an unsigned copy gives the same bytes on any processor and keeps negative values well
  // defined: int16_t -2 becomes 0xfffe and is stored as fe, ff.
  auto bits = static_cast<Unsigned>(value);
  for (size_t i = 0; i < sizeof(T); ++i) {
    bytes[i] = static_cast<unsigned char>(bits & 0xff);
    bits = static_cast<Unsigned>(bits >> 8);
  }
  TARN_Msg_PutBinary(message, kValueId, bytes, sizeof(T));
}

void PutValue(TARN_DataHandle message, const ConfigValue& value) {
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        // bool needs its own branch ahead of the fallback, because std::make_unsigned does not
        // accept it. What reaches the fallback is the 8-, 16- and 64-bit integers.
        if constexpr (std::is_same_v<V, bool>) {
          TARN_Msg_PutInt32(message, kValueId, v ? 1 : 0);
        } else if constexpr (std::is_same_v<V, int32_t>) {
          TARN_Msg_PutInt32(message, kValueId, v);
        } else if constexpr (std::is_same_v<V, uint32_t>) {
          TARN_Msg_PutUInt32(message, kValueId, v);
        } else if constexpr (std::is_same_v<V, std::u16string>) {
          TARN_Msg_PutWString(message, kValueId, v.data(), static_cast<uint32_t>(v.size()));
        } else {
          PutLittleEndian(message, v);
        }
      },
      value);
}

void WriteHeader(TARN_DataHandle batch) {
  // Built from the inside out: numbers goes into wide, wide into texts, texts into header, and
  // header into the batch, each filled before it is put into its container.
  Handle numbers(kHeaderNumbersNameId);
  for (uint32_t field : {0x20899u, 0x2089au, 0x2089bu}) TARN_Msg_PutUInt32(numbers.h, field, 0);
  Handle wide(kHeaderWideNameId);
  TARN_Msg_PutUInt32(wide.h, 0x20641, 0);
  TARN_Msg_PutWString(wide.h, 0x20640, u"", 0);
  TARN_Msg_PutData(wide.h, numbers.h);
  Handle texts(kHeaderTextsNameId);
  TARN_Msg_PutString(texts.h, 0x2076d, "", 0);
  TARN_Msg_PutString(texts.h, 0x2076e, "", 0);
  TARN_Msg_PutData(texts.h, wide.h);
  Handle header(kHeaderNameId);
  TARN_Msg_PutString(header.h, 0x207d3, "", 0);
  TARN_Msg_PutData(header.h, texts.h);
  TARN_Msg_PutData(batch, header.h);
}

void WriteCommand(TARN_DataHandle batch, const BatchCommand& command) {
  // The command only points at its setting, so the pointer must be non-null and the setting must
  // outlive this call.
  const ConfigSetting& setting = *command.setting;
  Handle item(kCommandNameId);
  TARN_Msg_PutInt32(item.h, kFieldCommandType, command.commandType);
  TARN_Msg_PutUInt32(item.h, kFieldConfigId, command.configId);
  if (!setting.omitResult) TARN_Msg_PutInt32(item.h, kFieldResult, setting.result);
  if (!setting.omitValue) {
    // An override changes the code alone, while PutValue still follows the stored alternative:
    // typeCode 11 with an int32_t 7 sends code 11 beside a signed 32-bit 7.
    const int32_t typeCode =
        setting.typeCode ? *setting.typeCode : static_cast<int32_t>(ConfigTypeCodeOf(setting.value));
    TARN_Msg_PutInt32(item.h, kFieldTypeCode, typeCode);
    Handle value(kValueId);
    PutValue(value.h, setting.value);
    TARN_Msg_PutData(item.h, value.h);
  }
  TARN_Msg_PutData(batch, item.h);
}

}  // namespace

int32_t WriteConfigBatch(uint32_t batchType, const std::vector<BatchCommand>& commands, TARN_DataHandle* out) {
  Handle batch(ConfigService::kBatchNameId);
  TARN_Msg_PutUInt32(batch.h, kFieldBatchType, batchType);
  WriteHeader(batch.h);
  for (const BatchCommand& command : commands) WriteCommand(batch.h, command);
  *out = TARN_DataHandle{};
  // The local handle is destroyed on return, so the caller needs a second one to the same message;
  // copying batch.h into *out would leave it stale.
  return TARN_Msg_ShareDataHandle(batch.h, out);
}

bool ReadConfigBatchRequest(TARN_DataHandle batch, BatchRequest* request) {
  uint32_t nameId = 0;
  // A message of another name is rejected before the request is touched.
  if (TARN_Msg_GetNameID(batch, &nameId) != kOk || nameId != ConfigService::kBatchNameId) return false;
  uint32_t batchType = 0;
  // Stays nullopt when the field cannot be read, which keeps a missing batch type distinct from an
  // explicit 0.
  if (TARN_Msg_GetUInt32At(batch, kFieldBatchType, 0, &batchType) == kOk) request->batchType = batchType;
  uint32_t count = 0;
  TARN_Msg_GetSizeOf(batch, kCommandNameId, &count);
  for (uint32_t index = 0; index < count; ++index) {
    // Declared inside the loop so that each fetched item handle is released before the next is
    // fetched.
    Handle item;
    if (TARN_Msg_GetDataAt(batch, kCommandNameId, index, &item.h) != kOk) break;
    uint32_t configId = 0;
    int32_t commandType = 0;
    TARN_Msg_GetUInt32At(item.h, kFieldConfigId, 0, &configId);
    TARN_Msg_GetInt32At(item.h, kFieldCommandType, 0, &commandType);
    // Both lists grow together for every item fetched, even if one of its fields is absent, so
    // equal positions describe the same command.
    request->configIds.push_back(configId);
    request->commandTypes.push_back(commandType);
  }
  return true;
}

}  // namespace tarnref::detail
