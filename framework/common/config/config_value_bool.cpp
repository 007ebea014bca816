/*
 * Keeps a flag in the value's message and converts it on the way in and out. The getters go
 * through ReadInto, which fetches the flag with Stored; the setters reduce their input to a flag
 * and pass it to Store. Numbers are accepted whatever their size, so text is the only input that
 * can be refused.
 */
#include "common/config/config_value_bool.h"

#include <type_traits>

#include "common/config/config_conversion.h"
#include "common/result_codes.h"
#include "tarn/tarn_msg.h"

CConfigValueBool::CConfigValueBool() : CConfigValue(rtsconfig::kValueBool) {}

// Any nonzero number counts as true, so a field holding 5 reads as true. The start value means
// false if the call leaves it alone.
bool CConfigValueBool::Stored() const {
  int32_t value = 0;
  TARN_Msg_GetInt32At(ValueMessage().Handle(), rtsconfig::kFieldValue, 0, &value);
  return value != 0;
}

// Builds a new message each time, so it holds a single value field, the one Stored reads at index
// 0.
int32_t CConfigValueBool::Store(bool flag) {
  TARN_DataHandleWrapper fresh(rtsconfig::kValueNameID);
  TARN_Msg_PutInt32(fresh.Handle(), rtsconfig::kFieldValue, flag ? 1 : 0);
  StoreMessage(fresh);
  return rts::kOk;
}

// No range check is needed, as 0 and 1 fit every integer type. An 8-bit output gets the number 1,
// not the character '1'.
template <typename U>
int32_t CConfigValueBool::ReadInto(U& out) const {
  const bool flag = Stored();
  if constexpr (std::is_same<U, std::u16string>::value) {
    out = rtsconfig::BoolText(flag);
  } else {
    out = static_cast<U>(flag ? 1 : 0);
  }
  return rts::kOk;
}

// Parsing comes first, so refused text such as "2" or "true" keeps the old flag, while "001"
// stores true.
int32_t CConfigValueBool::SetValue(const std::u16string& in) {
  bool flag = false;
  if (!rtsconfig::ParseDecimal(in, flag)) return rts::kErrBadArgument;
  return Store(flag);
}

int32_t CConfigValueBool::GetValue(std::u16string& out) const { return ReadInto(out); }
int32_t CConfigValueBool::GetValue(uint64_t& out) const { return ReadInto(out); }
int32_t CConfigValueBool::GetValue(uint32_t& out) const { return ReadInto(out); }
int32_t CConfigValueBool::GetValue(uint16_t& out) const { return ReadInto(out); }
int32_t CConfigValueBool::GetValue(uint8_t& out) const { return ReadInto(out); }
int32_t CConfigValueBool::GetValue(int64_t& out) const { return ReadInto(out); }
int32_t CConfigValueBool::GetValue(int32_t& out) const { return ReadInto(out); }
int32_t CConfigValueBool::GetValue(int16_t& out) const { return ReadInto(out); }
int32_t CConfigValueBool::GetValue(int8_t& out) const { return ReadInto(out); }
int32_t CConfigValueBool::GetValue(bool& out) const { return ReadInto(out); }
// The number itself is not kept: 7 is stored as 1 and reads back as 1.
int32_t CConfigValueBool::SetValue(uint64_t in) { return Store(in != 0); }
int32_t CConfigValueBool::SetValue(uint32_t in) { return Store(in != 0); }
int32_t CConfigValueBool::SetValue(uint16_t in) { return Store(in != 0); }
int32_t CConfigValueBool::SetValue(uint8_t in) { return Store(in != 0); }
int32_t CConfigValueBool::SetValue(int64_t in) { return Store(in != 0); }
int32_t CConfigValueBool::SetValue(int32_t in) { return Store(in != 0); }
int32_t CConfigValueBool::SetValue(int16_t in) { return Store(in != 0); }
int32_t CConfigValueBool::SetValue(int8_t in) { return Store(in != 0); }
int32_t CConfigValueBool::SetValue(bool in) { return Store(in); }
