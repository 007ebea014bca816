// Typed configuration values from fuzz bytes: u16 length and a message program
// (support/message_script.h) for a command message, whose field 0x70007 and item
// 0x70005 make the value; then setter operations, each a selector byte and its
// argument. Every reading of every native type is checked against the conversion
// rules (range checks, the decimal text rules, the bool text rule), every failed
// setter must leave the value as it was, and the value written into a command
// message and taken back reads the same. No message handle is left behind.
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <type_traits>

#include "common/config/config_message_ids.h"
#include "common/config/config_value.h"
#include "common/config/config_value_factory.h"
#include "common/result_codes.h"
#include "support/fuzz_bytes.h"
#include "support/fuzz_check.h"
#include "support/fuzz_log.h"
#include "support/message_script.h"
#include "tarn/tarn_msg.h"
#include "tarnref/message_stats.h"

namespace {

using Wide = __int128;
using namespace rtsconfig;

struct Readings {
  // Results in the order of ReadAll's calls: text, unsigned from 64 to 8 bits, signed likewise,
  // bool, nested message. CheckReadings and OwnNumber use these indexes, so the order must stay in
  // step.
  int32_t r[11] = {};
  std::u16string text = u"unset";
  // These starting values double as the mark of an output that was not written: ExpectInteger
  // compares a failed reading with them.
  uint64_t u64 = 11;
  uint32_t u32 = 12;
  uint16_t u16 = 13;
  uint8_t u8 = 14;
  int64_t i64 = -15;
  int32_t i32 = -16;
  int16_t i16 = -17;
  int8_t i8 = -18;
  bool b = true;

  bool operator==(const Readings& o) const {
    for (int i = 0; i < 11; ++i) {
      if (r[i] != o.r[i]) return false;
    }
    return text == o.text && u64 == o.u64 && u32 == o.u32 && u16 == o.u16 && u8 == o.u8 && i64 == o.i64 &&
           i32 == o.i32 && i16 == o.i16 && i8 == o.i8 && b == o.b;
  }
};

Readings ReadAll(const CConfigValue& v) {
  Readings out;
  out.r[0] = v.GetValue(out.text);
  out.r[1] = v.GetValue(out.u64);
  out.r[2] = v.GetValue(out.u32);
  out.r[3] = v.GetValue(out.u16);
  out.r[4] = v.GetValue(out.u8);
  out.r[5] = v.GetValue(out.i64);
  out.r[6] = v.GetValue(out.i32);
  out.r[7] = v.GetValue(out.i16);
  out.r[8] = v.GetValue(out.i8);
  out.r[9] = v.GetValue(out.b);
  // Only the result of the nested reading is kept, so two complex values with different contents
  // give equal Readings.
  TARN_DataHandleWrapper nested;
  out.r[10] = v.GetValue(nested);
  return out;
}

template <typename T>
bool Fits(Wide x) {
  // The comparison is done in 128 bits, where the lowest int64_t and the highest uint64_t both
  // exist. In 64 bits, -1 could pass as a large unsigned number.
  return x >= static_cast<Wide>(std::numeric_limits<T>::min()) && x <= static_cast<Wide>(std::numeric_limits<T>::max());
}

// One integer reading: it succeeds exactly when x fits, and then gives x.
template <typename T>
void ExpectInteger(int32_t result, T got, const Readings& before, T unsetValue, std::optional<Wide> x) {
  (void)before;
  // No number and a number out of range end the same way. For 300, the uint16_t reading must give
  // 300, while the uint8_t one must fail and leave its 14 in place.
  if (x && Fits<T>(*x)) {
    FUZZ_CHECK(result == rts::kOk);
    FUZZ_CHECK(static_cast<Wide>(got) == *x);
  } else {
    FUZZ_CHECK(result == rts::kErrBadArgument);
    FUZZ_CHECK(got == unsetValue);
  }
}

// The readings of a number: unsigned targets see u, signed ones and bool see s.
void ExpectNumberReadings(const Readings& got, std::optional<Wide> s, std::optional<Wide> u) {
  // A default Readings supplies the untouched values that failed readings are compared with.
  const Readings unset;
  // s and u differ for text. "-1" is -1 to the signed targets but 18446744073709551615 to the
  // unsigned ones, so uint64_t takes it and uint32_t refuses it.
  ExpectInteger<uint64_t>(got.r[1], got.u64, unset, unset.u64, u);
  ExpectInteger<uint32_t>(got.r[2], got.u32, unset, unset.u32, u);
  ExpectInteger<uint16_t>(got.r[3], got.u16, unset, unset.u16, u);
  ExpectInteger<uint8_t>(got.r[4], got.u8, unset, unset.u8, u);
  ExpectInteger<int64_t>(got.r[5], got.i64, unset, unset.i64, s);
  ExpectInteger<int32_t>(got.r[6], got.i32, unset, unset.i32, s);
  ExpectInteger<int16_t>(got.r[7], got.i16, unset, unset.i16, s);
  ExpectInteger<int8_t>(got.r[8], got.i8, unset, unset.i8, s);
  // The bool follows the signed number: text such as "9223372036854775808" fits uint64_t but has
  // no signed value, so the bool reading must fail.
  if (s) {
    FUZZ_CHECK(got.r[9] == rts::kOk && got.b == (*s != 0));
  } else {
    FUZZ_CHECK(got.r[9] == rts::kErrBadArgument && got.b == unset.b);
  }
}

// The decimal rule: optional sign, digits, nothing else. The magnitude, or nothing.
std::optional<Wide> Magnitude(const std::u16string& text, bool* negative) {
  size_t i = 0;
  *negative = false;
  if (!text.empty() && (text[0] == u'+' || text[0] == u'-')) {
    *negative = text[0] == u'-';
    i = 1;
  }
  // Rejects the empty text and a sign with nothing behind it.
  if (i == text.size()) return std::nullopt;
  Wide magnitude = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < u'0' || text[i] > u'9') return std::nullopt;
    magnitude = magnitude * 10 + (text[i] - u'0');
    // The cap keeps a long run of digits from overflowing 128 bits, and 2^70 is still too large
    // for every target. The loop goes on after it, so a wrong character further along still
    // rejects the text.
    if (magnitude > (static_cast<Wide>(1) << 70)) magnitude = static_cast<Wide>(1) << 70;  // beyond every type
  }
  return magnitude;
}

// Text into a signed type: within range.
template <typename T>
std::optional<Wide> SignedFromText(const std::u16string& text) {
  bool negative = false;
  const std::optional<Wide> m = Magnitude(text, &negative);
  if (!m) return std::nullopt;
  // The sign is applied before the range check, so the lowest value is reachable: for int16_t,
  // "-32768" is taken and "32768" is not.
  const Wide x = negative ? -*m : *m;
  if (!Fits<T>(x)) return std::nullopt;
  return x;
}

// Text into an unsigned type: a magnitude within range; a minus sign wraps.
template <typename T>
std::optional<Wide> UnsignedFromText(const std::u16string& text) {
  bool negative = false;
  const std::optional<Wide> m = Magnitude(text, &negative);
  // The limit applies to the magnitude before any wrapping: for uint16_t, "-65535" is taken and
  // "-65536" is not.
  if (!m || *m > static_cast<Wide>(std::numeric_limits<T>::max())) return std::nullopt;
  // "-0" has to stop here, as the wrapping below would turn it into 65536 for uint16_t, one more
  // than the type holds.
  if (!negative || *m == 0) return *m;
  // For uint16_t, "-1" gives 65536 - 1 = 65535, and "-65535" gives 1.
  return (static_cast<Wide>(std::numeric_limits<T>::max()) + 1) - *m;
}

// The bool text: ends in 1 or 0, zeros before it, an optional "+" ("-" only before 0).
std::optional<bool> BoolFromText(const std::u16string& text) {
  if (text.empty()) return std::nullopt;
  const char16_t last = text.back();
  if (last != u'0' && last != u'1') return std::nullopt;
  size_t i = 0;
  // A sign is skipped only where it is allowed. In "-1" it stays and fails the zero test below,
  // while "-0" gives false and "+001" gives true.
  if (text.size() > 1 && (text[0] == u'+' || (text[0] == u'-' && last == u'0'))) i = 1;
  for (; i + 1 < text.size(); ++i) {
    if (text[i] != u'0') return std::nullopt;
  }
  return last == u'1';
}

template <typename T>
std::u16string IntegerText(T value) {
  // An 8-bit number becomes one character with that code, not digits: 65 gives "A" and -1 gives
  // the character 0xFF. Wider types give decimal text.
  if (sizeof(T) == 1) return std::u16string(1, static_cast<char16_t>(static_cast<unsigned char>(value)));
  const std::string digits = std::to_string(value);
  return std::u16string(digits.begin(), digits.end());
}

// The class's own reading of its stored number.
std::optional<Wide> OwnNumber(uint32_t code, const Readings& got) {
  // Reads the number back through the native type that matches the code. CheckReadings measures
  // the other readings against it, while SetNumber and SetText compare it with what was put in.
  switch (code) {
    case kValueInt8:
      return got.r[8] == rts::kOk ? std::optional<Wide>(got.i8) : std::nullopt;
    case kValueInt16:
      return got.r[7] == rts::kOk ? std::optional<Wide>(got.i16) : std::nullopt;
    case kValueInt32:
      return got.r[6] == rts::kOk ? std::optional<Wide>(got.i32) : std::nullopt;
    case kValueInt64:
      return got.r[5] == rts::kOk ? std::optional<Wide>(got.i64) : std::nullopt;
    case kValueUInt8:
      return got.r[4] == rts::kOk ? std::optional<Wide>(got.u8) : std::nullopt;
    case kValueUInt16:
      return got.r[3] == rts::kOk ? std::optional<Wide>(got.u16) : std::nullopt;
    case kValueUInt32:
      return got.r[2] == rts::kOk ? std::optional<Wide>(got.u32) : std::nullopt;
    case kValueUInt64:
      return got.r[1] == rts::kOk ? std::optional<Wide>(got.u64) : std::nullopt;
    default:
      return std::nullopt;
  }
}

std::u16string TextOfNumber(uint32_t code, Wide x) {
  switch (code) {
    case kValueInt8:
      // The cast picks the one-character form of IntegerText. A stored 0 must therefore read as a
      // text of one NUL, not as an empty text or "0".
      return IntegerText(static_cast<int8_t>(x));
    case kValueUInt8:
      return IntegerText(static_cast<uint8_t>(x));
    case kValueUInt64:
      // Kept apart from the default because values above the int64_t maximum would come out
      // negative there. The remaining integer types all fit int64_t.
      return IntegerText(static_cast<uint64_t>(x));
    default:
      return IntegerText(static_cast<int64_t>(x));
  }
}

// Every reading agrees with the value's class and what it holds.
void CheckReadings(uint32_t code, const Readings& got) {
  switch (code) {
    case kValueComplex:
      // Stops before index 10: whether the nested message can be read is left open for a complex
      // value.
      for (int i = 0; i < 10; ++i) FUZZ_CHECK(got.r[i] == rts::kErrBadArgument);
      return;
    case kValueBool: {
      FUZZ_CHECK(got.r[9] == rts::kOk);
      const Wide flag = got.b ? 1 : 0;
      // A bool reads as 0 or 1 in every integer type, so signed and unsigned targets expect the
      // same number.
      ExpectNumberReadings(got, flag, flag);
      FUZZ_CHECK(got.r[0] == rts::kOk && got.text == (got.b ? u"1" : u"0"));
      FUZZ_CHECK(got.r[10] == rts::kErrBadArgument);
      return;
    }
    case kValueWString: {
      FUZZ_CHECK(got.r[0] == rts::kOk);
      // The text just read is the reference here. Both numbers are worked out at 64 bits, and the
      // narrower targets are then range-checked against them.
      ExpectNumberReadings(got, SignedFromText<int64_t>(got.text), UnsignedFromText<uint64_t>(got.text));
      FUZZ_CHECK(got.r[10] == rts::kErrBadArgument);
      return;
    }
    default: {
      // Left here are the eight integer codes, as CheckValue lets only codes 1 to 11 through. A
      // value must be readable in its own type.
      const std::optional<Wide> x = OwnNumber(code, got);
      FUZZ_CHECK(x.has_value());
      ExpectNumberReadings(got, x, x);
      FUZZ_CHECK(got.r[0] == rts::kOk && got.text == TextOfNumber(code, *x));
      FUZZ_CHECK(got.r[10] == rts::kErrBadArgument);
    }
  }
}

// Relies on the integer codes forming one unbroken run from kValueInt8 to kValueUInt64.
bool IsInteger(uint32_t code) { return code >= kValueInt8 && code <= kValueUInt64; }

// Whether a class of this code takes a number of type T, and what it then holds.
template <typename T>
bool TakesNumber(uint32_t code, T in) {
  switch (code) {
    case kValueComplex:
      return false;
    case kValueBool:
    case kValueWString:
      // Bool and text values take every number: 300 makes a bool true and a text "300". The
      // integer classes below take what fits them, so -1 goes into an int64_t value but not into a
      // uint8_t one. A bool fits everywhere.
      return true;
    case kValueInt8:
      return std::is_same<T, bool>::value || Fits<int8_t>(in);
    case kValueInt16:
      return std::is_same<T, bool>::value || Fits<int16_t>(in);
    case kValueInt32:
      return std::is_same<T, bool>::value || Fits<int32_t>(in);
    case kValueInt64:
      return std::is_same<T, bool>::value || Fits<int64_t>(in);
    case kValueUInt8:
      return std::is_same<T, bool>::value || Fits<uint8_t>(in);
    case kValueUInt16:
      return std::is_same<T, bool>::value || Fits<uint16_t>(in);
    case kValueUInt32:
      return std::is_same<T, bool>::value || Fits<uint32_t>(in);
    default:
      return std::is_same<T, bool>::value || Fits<uint64_t>(in);
  }
}

template <typename T>
void SetNumber(CConfigValue& v, uint32_t code, T in) {
  // Taken before the setter runs, so that a refused number can be shown to have changed none of
  // the readings.
  const Readings before = ReadAll(v);
  const int32_t result = v.SetValue(in);
  const Readings after = ReadAll(v);
  if (!TakesNumber(code, in)) {
    FUZZ_CHECK(result == rts::kErrBadArgument);
    FUZZ_CHECK(after == before);
    return;
  }
  FUZZ_CHECK(result == rts::kOk);
  const Wide x = std::is_same<T, bool>::value ? (in ? 1 : 0) : static_cast<Wide>(in);
  // The three checks below depend on the class: a bool keeps only zero or not zero, an integer
  // class the exact number, a text class its written form.
  if (code == kValueBool) FUZZ_CHECK(after.b == (x != 0));
  if (IsInteger(code)) FUZZ_CHECK(OwnNumber(code, after) == x);
  if (code == kValueWString) {
    const std::u16string expected = std::is_same<T, bool>::value ? std::u16string(in ? u"1" : u"0") : IntegerText(in);
    // An 8-bit 65 is stored as "A" and an 8-bit 0 as the empty text, while a 16-bit 0 is stored as
    // "0". Without a NUL, find gives npos and the whole text is expected.
    FUZZ_CHECK(after.text == expected.substr(0, expected.find(u'\0')));  // 8-bit 0 is a NUL
  }
}

std::optional<Wide> TextIntoInteger(uint32_t code, const std::u16string& text) {
  switch (code) {
    // Each text is converted at the width of the value that takes it. "-1" put into a uint16_t
    // value becomes 65535, whereas a text value holding "-1" cannot be read as uint16_t.
    case kValueInt16:
      return SignedFromText<int16_t>(text);
    case kValueInt32:
      return SignedFromText<int32_t>(text);
    case kValueInt64:
      return SignedFromText<int64_t>(text);
    case kValueUInt16:
      return UnsignedFromText<uint16_t>(text);
    case kValueUInt32:
      return UnsignedFromText<uint32_t>(text);
    case kValueUInt64:
      return UnsignedFromText<uint64_t>(text);
    default:
      return std::nullopt;  // 8-bit values take no text
  }
}

void SetText(CConfigValue& v, uint32_t code, const std::u16string& text) {
  const Readings before = ReadAll(v);
  const int32_t result = v.SetValue(text);
  const Readings after = ReadAll(v);
  // Stays false for a complex value, which must refuse every text.
  bool taken = false;
  if (code == kValueWString) {
    taken = true;
    // A text is read up to its first NUL.
    FUZZ_CHECK(after.text == text.substr(0, text.find(u'\0')));
  } else if (code == kValueBool) {
    // Unlike a text value, bool and integer values judge the whole text, so a NUL anywhere in it
    // means refusal.
    const std::optional<bool> flag = BoolFromText(text);
    taken = flag.has_value();
    if (taken) FUZZ_CHECK(after.b == *flag);
  } else if (IsInteger(code)) {
    const std::optional<Wide> x = TextIntoInteger(code, text);
    taken = x.has_value();
    if (taken) FUZZ_CHECK(OwnNumber(code, after) == x);
  }
  FUZZ_CHECK(result == (taken ? rts::kOk : rts::kErrBadArgument));
  if (!taken) FUZZ_CHECK(after == before);
}

void ApplySetters(rtsfuzz::FuzzInput& in, CConfigValue& v, uint32_t code) {
  // Each round uses up at least the selector byte, so the loop ends with the input. The operations
  // share one value, and each starts from what the ones before left in it.
  while (!in.Empty()) {
    switch (in.U8() % 11) {
      case 0:
        SetText(v, code, in.Text16(in.Length()));
        break;
      case 1:
        SetNumber(v, code, in.U64());
        break;
      case 2:
        SetNumber(v, code, in.U32());
        break;
      case 3:
        SetNumber(v, code, in.U16());
        break;
      case 4:
        SetNumber(v, code, in.U8());
        break;
      case 5:
        // The signed cases take the same bits as the unsigned ones and reinterpret them, so the
        // negative half of each range is reached.
        SetNumber(v, code, static_cast<int64_t>(in.U64()));
        break;
      case 6:
        SetNumber(v, code, static_cast<int32_t>(in.U32()));
        break;
      case 7:
        SetNumber(v, code, static_cast<int16_t>(in.U16()));
        break;
      case 8:
        SetNumber(v, code, static_cast<int8_t>(in.U8()));
        break;
      case 9:
        SetNumber(v, code, in.Bool());
        break;
      case 10: {
        TARN_DataHandleWrapper nested(in.U32());
        TARN_Msg_PutUInt32(nested.Handle(), in.U32(), in.U32());
        const int32_t result = v.SetValue(nested);
        // A nested message is taken only by a complex value, and a complex value takes nothing
        // else.
        FUZZ_CHECK(result == (code == kValueComplex ? rts::kOk : rts::kErrBadArgument));
        break;
      }
    }
    // Runs after every operation, taken or refused, so a setter that leaves the readings at odds
    // with one another is caught at once.
    CheckReadings(code, ReadAll(v));
  }
}

void CheckValue(rtsfuzz::FuzzInput& in, TARN_DataHandle command) {
  TARN_DataHandleWrapper commandMessage;
  commandMessage.ShareFrom(command);
  int32_t typeCode = 0;
  // The type code is read straight from the message, independently of the factory, to decide what
  // the factory should have done.
  const bool hasCode = TARN_Msg_GetInt32At(command, kFieldValueType, 0, &typeCode) >= 0;
  boost::shared_ptr<CConfigValue> v = CreateConfigValueFromMessage(commandMessage);
  // Tested while still signed, so a negative code is rejected before the cast to unsigned. The
  // factory must return nothing in these cases, and the setter bytes stay unused.
  if (!hasCode || typeCode < 1 || typeCode > 11) {
    FUZZ_CHECK(!v);
    return;
  }
  // With a code in range there must be a value of that type, whatever else the message holds or
  // lacks.
  FUZZ_CHECK(v && v->GetType() == static_cast<uint32_t>(typeCode));
  const uint32_t code = static_cast<uint32_t>(typeCode);
  // The value as built is checked first, before a setter can replace what came from the message.
  CheckReadings(code, ReadAll(*v));
  ApplySetters(in, *v, code);

  // Into a command message and back: the same value.
  TARN_DataHandleWrapper written(kCommandNameID);
  FUZZ_CHECK(v->AppendToMessage(written) == rts::kOk);
  boost::shared_ptr<CConfigValue> again = CreateConfigValueFromMessage(written);
  FUZZ_CHECK(again && again->GetType() == code);
  // The copy is taken after the setters, so it covers values that no command message in the input
  // contained. For a complex value only the result codes and untouched outputs are compared.
  FUZZ_CHECK(ReadAll(*again) == ReadAll(*v));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rtsfuzz::EnableAllLogLevels();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t handlesBefore = tarnref::LiveMessageHandles();
  {
    rtsfuzz::QuietLog quiet;
    rtsfuzz::FuzzInput in(data, size);
    // The length splits the input: with 4, the next four bytes build the message and everything
    // behind them drives the setters.
    const std::vector<uint8_t> script = in.Bytes(in.U16());
    // A separate input keeps BuildMessage from reading into the setter bytes. The vector has a
    // name because this input is given a pointer to its bytes.
    rtsfuzz::FuzzInput scriptInput(script.data(), script.size());
    TARN_DataHandle command = rtsfuzz::BuildMessage(scriptInput);
    CheckValue(in, command);
    // CheckValue's wrappers and values are gone by now, so this gives up the last handle before
    // the count is compared.
    TARN_Msg_DestroyDataHandle(&command);
  }
  FUZZ_CHECK(tarnref::LiveMessageHandles() == handlesBefore);
  return 0;
}
