/*
 * Turns type codes into value objects, and command messages back into values. The second function
 * relies on the first for the object, then puts the command's value message in place of the empty
 * one.
 */
#include "common/config/config_value_factory.h"

#include <boost/make_shared.hpp>
#include <new>

#include "common/config/config_value_bool.h"
#include "common/config/config_value_complex.h"
#include "common/config/config_value_int.h"
#include "common/config/config_value_wstr.h"
#include "tarn/tarn_msg.h"

using namespace rtsconfig;

// Callers must test the pointer: kValueNone, unknown codes and exhausted memory give an empty one
// instead of an exception.
boost::shared_ptr<CConfigValue> CreateConfigValue(uint32_t typeCode) {
  try {
    switch (typeCode) {
      case kValueComplex:
        return boost::make_shared<CConfigValueComplex>();
      case kValueBool:
        return boost::make_shared<CConfigValueBool>();
      case kValueInt8:
        return boost::make_shared<CConfigValueInt<int8_t>>();
      case kValueInt16:
        return boost::make_shared<CConfigValueInt<int16_t>>();
      case kValueInt32:
        return boost::make_shared<CConfigValueInt<int32_t>>();
      case kValueInt64:
        return boost::make_shared<CConfigValueInt<int64_t>>();
      case kValueUInt8:
        return boost::make_shared<CConfigValueInt<uint8_t>>();
      case kValueUInt16:
        return boost::make_shared<CConfigValueInt<uint16_t>>();
      case kValueUInt32:
        return boost::make_shared<CConfigValueInt<uint32_t>>();
      case kValueUInt64:
        return boost::make_shared<CConfigValueInt<uint64_t>>();
      case kValueWString:
        return boost::make_shared<CConfigValueWstr>();
      default:
        return boost::shared_ptr<CConfigValue>();
    }
  } catch (const std::bad_alloc&) {
    return boost::shared_ptr<CConfigValue>();
  }
}

boost::shared_ptr<CConfigValue> CreateConfigValueFromMessage(const TARN_DataHandleWrapper& commandMessage) {
  int32_t typeCode = 0;
  TARN_Msg_GetInt32At(commandMessage.Handle(), kFieldValueType, 0, &typeCode);
  // A negative code wraps to a large unsigned one, -1 to 4294967295, and so matches no case.
  boost::shared_ptr<CConfigValue> value = CreateConfigValue(static_cast<uint32_t>(typeCode));
  if (!value) return value;
  TARN_Msg_GetDataAt(commandMessage.Handle(), kValueNameID, 0, &value->ValueMessage().Handle());
  // The cast is valid because this code creates exactly that class. It must follow the fetch
  // above, since the nested ID is read from the fetched message.
  if (value->GetType() == kValueComplex) static_cast<CConfigValueComplex&>(*value).ReadNestedNameID();
  return value;
}
