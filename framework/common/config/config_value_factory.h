// Making configuration values: empty ones by type code, and ones that share the value
// message of a command message.
#pragma once

#include <boost/shared_ptr.hpp>
#include <cstdint>

#include "common/config/config_value.h"

// A new value with a new, empty message; empty for a code outside 1 to 11 or when
// memory ran out.
boost::shared_ptr<CConfigValue> CreateConfigValue(uint32_t typeCode);

// The value whose type code is the command message's field 0x70007 and whose message is
// a second handle to the command's item 0x70005 (an empty message when that is absent).
// Empty for a code outside 1 to 11.
boost::shared_ptr<CConfigValue> CreateConfigValueFromMessage(const TARN_DataHandleWrapper& commandMessage);
