/*
 * Holds one command whose value object is created from a message or by the first SetValue. The
 * public overloads only select T for the Read and Write templates, which pass the conversion on to
 * the value object. The stored result is shared state: the constructors, SetResult and Dispatch
 * set it, and a negative one blocks every later read. Without a value, reading, writing to a
 * message and dispatching are all refused.
 */
#include "common/config/config_command.h"

#include "common/config/config_message_ids.h"
#include "common/config/config_value_factory.h"
#include "common/result_codes.h"
#include "tarn/tarn_msg.h"

using namespace rtsconfig;

CConfigCommand::CConfigCommand(uint32_t commandType, uint32_t configID, int32_t result)
    : m_uiCommandType(commandType), m_uiConfigID(configID), m_iResult(result) {}

// The result starts as a failure code, so a command item without a result field refuses reads even
// when it carries a value.
CConfigCommand::CConfigCommand(const TARN_DataHandleWrapper& commandMessage)
    : m_uiCommandType(0), m_uiConfigID(0), m_iResult(rts::kErrNotInitialized) {
  const TARN_DataHandle& h = commandMessage.Handle();
  // The type travels as a signed field, hence the temporary; the cast keeps its bits, and
  // WriteToMessage casts the other way.
  int32_t commandType = 0;
  TARN_Msg_GetInt32At(h, kFieldCommandType, 0, &commandType);
  m_uiCommandType = static_cast<uint32_t>(commandType);
  TARN_Msg_GetUInt32At(h, kFieldConfigID, 0, &m_uiConfigID);
  TARN_Msg_GetInt32At(h, kFieldCommandResult, 0, &m_iResult);
  m_pValue = CreateConfigValueFromMessage(commandMessage);
}

CConfigCommand::~CConfigCommand() = default;

uint32_t CConfigCommand::GetValueType() const { return m_pValue ? m_pValue->GetType() : kValueNone; }

int32_t CConfigCommand::SetResult(const int32_t* result) {
  if (result == nullptr) return rts::kErrBadArgument;
  m_iResult = *result;
  return rts::kOk;
}

// The missing value is tested before the result, so a command that has neither a value nor a good
// result answers with the bad-argument code, not with its own result. The value object may hold
// another type than T and does the conversion.
template <typename T>
int32_t CConfigCommand::Read(T* out) const {
  if (out == nullptr || !m_pValue) return rts::kErrBadArgument;
  // The service refused this one setting.
  if (m_iResult < 0) return m_iResult;
  return m_pValue->GetValue(*out);
}

// The first write fixes the value's type. After a bool, a uint32_t goes to the existing bool
// value's SetValue and does not replace the object. The stored result is not touched, so a command
// with a negative result still refuses reads after a successful write.
template <typename T>
int32_t CConfigCommand::Write(const T* in) {
  if (in == nullptr) return rts::kErrBadArgument;
  if (!m_pValue) m_pValue = CreateConfigValue(kConfigTypeCodeOf<T>);
  if (!m_pValue) return rts::kErrBadArgument;
  return m_pValue->SetValue(*in);
}

int32_t CConfigCommand::GetValue(std::u16string* out) const { return Read(out); }
int32_t CConfigCommand::GetValue(uint64_t* out) const { return Read(out); }
int32_t CConfigCommand::GetValue(uint32_t* out) const { return Read(out); }
int32_t CConfigCommand::GetValue(uint16_t* out) const { return Read(out); }
int32_t CConfigCommand::GetValue(uint8_t* out) const { return Read(out); }
int32_t CConfigCommand::GetValue(int64_t* out) const { return Read(out); }
int32_t CConfigCommand::GetValue(int32_t* out) const { return Read(out); }
int32_t CConfigCommand::GetValue(int16_t* out) const { return Read(out); }
int32_t CConfigCommand::GetValue(int8_t* out) const { return Read(out); }
int32_t CConfigCommand::GetValue(bool* out) const { return Read(out); }
int32_t CConfigCommand::GetValue(TARN_DataHandleWrapper* out) const { return Read(out); }
int32_t CConfigCommand::SetValue(const std::u16string* in) { return Write(in); }
int32_t CConfigCommand::SetValue(const uint64_t* in) { return Write(in); }
int32_t CConfigCommand::SetValue(const uint32_t* in) { return Write(in); }
int32_t CConfigCommand::SetValue(const uint16_t* in) { return Write(in); }
int32_t CConfigCommand::SetValue(const uint8_t* in) { return Write(in); }
int32_t CConfigCommand::SetValue(const int64_t* in) { return Write(in); }
int32_t CConfigCommand::SetValue(const int32_t* in) { return Write(in); }
int32_t CConfigCommand::SetValue(const int16_t* in) { return Write(in); }
int32_t CConfigCommand::SetValue(const int8_t* in) { return Write(in); }
int32_t CConfigCommand::SetValue(const bool* in) { return Write(in); }
int32_t CConfigCommand::SetValue(const TARN_DataHandleWrapper* in) { return Write(in); }

int32_t CConfigCommand::WriteToMessage(TARN_DataHandleWrapper& commandMessage) const {
  if (!m_pValue) return rts::kErrBadArgument;
  const TARN_DataHandle& h = commandMessage.Handle();
  TARN_Msg_PutInt32(h, kFieldCommandType, static_cast<int32_t>(m_uiCommandType));
  TARN_Msg_PutUInt32(h, kFieldConfigID, m_uiConfigID);
  TARN_Msg_PutInt32(h, kFieldCommandResult, m_iResult);
  m_pValue->AppendToMessage(commandMessage);
  return rts::kOk;
}

// The handler runs while the previous result is still stored, so a handler that calls GetValue on
// a command with a negative result gets that result back. Its answer then replaces the old one and
// decides whether later reads work. The early return leaves the result unchanged.
int32_t CConfigCommand::Dispatch(IConfigCommandHandler* handler) {
  if (handler == nullptr || !m_pValue) return rts::kErrBadArgument;
  switch (m_uiCommandType) {
    case 1:
      m_iResult = handler->HandleType1(*this);
      break;
    case 2:
      m_iResult = handler->HandleType2(*this);
      break;
    case 3:
      m_iResult = handler->HandleType3(*this);
      break;
    case 4:
      m_iResult = handler->HandleType4(*this);
      break;
    case 5:
      m_iResult = handler->HandleType5(*this);
      break;
    case 6:
      m_iResult = handler->HandleType6(*this);
      break;
    default:
      // An unlisted type, such as 0 from a message without a type field, also overwrites the
      // result, and later reads then fail with this code.
      m_iResult = rts::kErrNotInitialized;
      break;
  }
  return m_iResult;
}
