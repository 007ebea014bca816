// The host's configuration service (module 5, interface 51). A module sends a batch of
// read commands with function 8209 (request and reply are wrapper objects, see
// tarnref/wrapped_message.h); the service answers with a batch holding, in ascending
// config ID order, one command for every requested ID it has a setting for. Unknown IDs
// are left out. The same batch form carries the configuration-change event 0x40016002.
//
// Batch message (name ID 0x70001): u32 field 0x70003 the batch type (the request's, 2
// when it has none), a header item 0x20515 (empty texts, zero numbers), then one item
// 0x70002 per command: signed 0x70006 command type (the request's, 4 in events),
// unsigned 0x70004 config ID, signed 0x70008 result, signed 0x70007 value type code and
// the value's message, item 0x70005, whose field 0x70005 holds the value: signed 32-bit
// for bool (1 or 0) and 32-bit signed, unsigned 32-bit, UTF-16 text, or a little-endian
// byte block of the type's width for the 8-, 16- and 64-bit types.
//
// A missing service is the organizer's SetPresent(kId, false); a refused batch is its
// SetRefusal(kId, code). A refused single setting is a negative result in its command.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "rtscache/rtscache_ids.h"
#include "tarn/tarn_types.h"
#include "tarnref/service.h"

namespace tarnref {

class Organizer;

// A setting's value; its alternative gives the value type code: bool 2, int8 3, int16 4,
// int32 5, int64 6, uint8 7, uint16 8, uint32 9, uint64 10, text 11. Pass texts as
// std::u16string: a bare literal would pick the bool alternative.
using ConfigValue =
    std::variant<bool, int8_t, int16_t, int32_t, int64_t, uint8_t, uint16_t, uint32_t, uint64_t, std::u16string>;

TARN_API uint32_t ConfigTypeCodeOf(const ConfigValue& value);

struct ConfigSetting {
  ConfigSetting() = default;
  ConfigSetting(ConfigValue v, int32_t r = 0) : value(std::move(v)), result(r) {}

  ConfigValue value;
  int32_t result = 0;  // the command's field 0x70008; negative refuses this one setting
  // For malformed answers: another type code in field 0x70007, which the value's
  // message then does not match, or command items without those fields.
  std::optional<int32_t> typeCode;
  bool omitResult = false;  // no field 0x70008
  bool omitValue = false;   // neither field 0x70007 nor item 0x70005
};

// One call that reached the service, as it read the request.
struct ConfigRequest {
  uint32_t funcId = 0;
  std::optional<uint32_t> batchType;
  std::vector<uint32_t> configIds;    // in message order
  std::vector<int32_t> commandTypes;  // likewise
  int32_t result = 0;                 // what the service answered
};

// Only the member functions are exported: constants of an imported class would be imported too.
class ConfigService : public Service {
 public:
  static constexpr PluginInterfaceID kId{5, 51};
  static constexpr uint32_t kFuncReadBatch = 8209;
  static constexpr uint32_t kFuncWriteBatch = 8210;  // not offered: kErrUnknownFunction
  static constexpr uint32_t kEventConfigChange = RTS_EVENT_CONFIG_CHANGE;
  static constexpr uint32_t kBatchNameId = 0x70001;

  TARN_API ConfigService();
  TARN_API ~ConfigService() override;

  // Adds or replaces a setting; SetValue makes it a plain one, answered with result 0.
  TARN_API void SetSetting(uint32_t configId, ConfigSetting setting);
  TARN_API void SetValue(uint32_t configId, ConfigValue value);
  // Keeps the value and answers it with this result (negative refuses it).
  TARN_API void SetResult(uint32_t configId, int32_t result);
  TARN_API void Remove(uint32_t configId);
  TARN_API void Clear();
  TARN_API std::map<uint32_t, ConfigSetting> Settings() const;

  // A new batch message holding the settings of those IDs that exist, in ascending ID
  // order, with command type 4 and batch type 2; the caller destroys *out.
  TARN_API int32_t BuildBatch(const std::vector<uint32_t>& configIds, TARN_DataHandle* out) const;
  // Delivers the configuration-change event with such a batch to the organizer's
  // plug-in: the organizer's answer (kErrNotRegistered unless the plug-in registered it).
  TARN_API int32_t SendChange(Organizer& organizer, const std::vector<uint32_t>& configIds) const;

  TARN_API std::vector<ConfigRequest> Requests() const;
  TARN_API void ClearRequests();

  // kErrBadRequest for a missing request or reply, or a request without a batch
  // message; kErrUnknownFunction for other function IDs. The call is recorded either way.
  TARN_API int32_t Call(uint32_t funcId, void* request, void* reply) override;

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};

// A new configuration service registered in the organizer under ConfigService::kId.
TARN_API std::shared_ptr<ConfigService> AddConfigService(Organizer& organizer);

}  // namespace tarnref
