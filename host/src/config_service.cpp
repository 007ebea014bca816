/*
 * Keeps configuration settings by ID, builds batch messages from them and records the requests it
 * receives. BuildBatch and Call both pick their commands through CommandsLocked and leave the
 * message format to WriteConfigBatch; SendChange wraps BuildBatch and delivers the result to the
 * plug-in as an event. One mutex guards the settings and the request list. SendChange no longer
 * holds it while the event is delivered, so a plug-in that reads its configuration from inside the
 * event can enter Call without deadlock.
 */
#include "tarnref/config_service.h"

#include <map>
#include <mutex>
#include <utility>

#include "config_batch_message.h"
#include "tarn/tarn_msg.h"
#include "tarnref/organizer.h"
#include "tarnref/results.h"
#include "tarnref/wrapped_message.h"

namespace tarnref {
namespace {

// Used for batches built here and for replies to requests that name no batch type.
constexpr uint32_t kBatchTypeDefault = 2;
constexpr int32_t kCommandTypeRead = 4;

// The wrapper object's handle, where the service writes the reply.
TARN_DataHandle* WrappedHandleSlot(void* wrapper) {
  // The offset counts bytes, hence the step through unsigned char*.
  return reinterpret_cast<TARN_DataHandle*>(static_cast<unsigned char*>(wrapper) + kWrappedHandleOffset);
}

}  // namespace

// The code follows the position of the alternative held: the first gives 2, the third gives 4.
// Reordering the alternatives of ConfigValue would change the codes.
uint32_t ConfigTypeCodeOf(const ConfigValue& value) { return static_cast<uint32_t>(value.index()) + 2; }

class ConfigService::Impl {
 public:
  // REQUIRES: mutex held. The commands for the IDs that have settings, ascending, each
  // once; the first command type asked for an ID is answered.
  std::vector<detail::BatchCommand> CommandsLocked(const std::vector<uint32_t>& ids,
                                                   const std::vector<int32_t>& types) const {
    std::map<uint32_t, int32_t> wanted;
    // emplace keeps the first entry for a repeated ID, and an ID without a matching type is read
    // with kCommandTypeRead. IDs {7, 3, 7} with types {1} give 3 -> 4 and 7 -> 1.
    for (size_t i = 0; i < ids.size(); ++i) wanted.emplace(ids[i], i < types.size() ? types[i] : kCommandTypeRead);
    std::vector<detail::BatchCommand> commands;
    for (const auto& entry : wanted) {
      const auto found = settings.find(entry.first);
      // An ID without a setting is left out of the batch; it causes no error.
      if (found == settings.end()) continue;
      // The command points into the settings map, so the mutex must stay held until the batch has
      // been written.
      commands.push_back(detail::BatchCommand{entry.first, entry.second, &found->second});
    }
    return commands;
  }

  mutable std::mutex mutex;
  std::map<uint32_t, ConfigSetting> settings;  // GUARDED_BY(mutex)
  std::vector<ConfigRequest> requests;         // GUARDED_BY(mutex)
};

ConfigService::ConfigService() : m_impl(std::make_unique<Impl>()) {}

ConfigService::~ConfigService() = default;

void ConfigService::SetSetting(uint32_t configId, ConfigSetting setting) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->settings[configId] = std::move(setting);
}

void ConfigService::SetValue(uint32_t configId, ConfigValue value) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  // Replaces the whole setting, so a result given earlier through SetResult is lost; call
  // SetResult after SetValue to have both.
  m_impl->settings[configId] = ConfigSetting(std::move(value));
}

void ConfigService::SetResult(uint32_t configId, int32_t result) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  // Keeps a value already set. For an unknown ID operator[] creates a default setting, and from
  // then on batches include that ID.
  m_impl->settings[configId].result = result;
}

void ConfigService::Remove(uint32_t configId) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->settings.erase(configId);
}

void ConfigService::Clear() {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->settings.clear();
}

std::map<uint32_t, ConfigSetting> ConfigService::Settings() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->settings;
}

int32_t ConfigService::BuildBatch(const std::vector<uint32_t>& configIds, TARN_DataHandle* out) const {
  if (out == nullptr) return kErrBadArgument;
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  // The empty type list makes every command a kCommandTypeRead. The lock spans both calls because
  // the commands refer to the stored settings.
  return detail::WriteConfigBatch(kBatchTypeDefault, m_impl->CommandsLocked(configIds, {}), out);
}

int32_t ConfigService::SendChange(Organizer& organizer, const std::vector<uint32_t>& configIds) const {
  TARN_DataHandle batch{};
  const int32_t built = BuildBatch(configIds, &batch);
  if (built != kOk) return built;
  // The plug-in shares the message for the event's length and releases its own handle.
  const int32_t result = organizer.DeliverEvent(kEventConfigChange, batch);
  // Done whatever the event returned, so a refused event does not leak the message.
  TARN_Msg_DestroyDataHandle(&batch);
  return result;
}

std::vector<ConfigRequest> ConfigService::Requests() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  return m_impl->requests;
}

void ConfigService::ClearRequests() {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->requests.clear();
}

// Decodes the request, answers it if it is a batch read and records the call with its result.
// Failed calls are recorded too, which is why the branches set call.result instead of returning
// early.
int32_t ConfigService::Call(uint32_t funcId, void* request, void* reply) {
  ConfigRequest call;
  call.funcId = funcId;
  detail::BatchRequest asked;
  // The request is read into locals before the lock is taken. If it is null or no batch message,
  // the recorded call keeps its default batch fields.
  const bool readable = request != nullptr && detail::ReadConfigBatchRequest(WrappedHandle(request), &asked);
  if (readable) {
    call.batchType = asked.batchType;
    call.configIds = asked.configIds;
    call.commandTypes = asked.commandTypes;
  }

  std::lock_guard<std::mutex> lock(m_impl->mutex);
  // The function ID is tested first, so an unknown function with a bad request still reports
  // kErrUnknownFunction.
  if (funcId != kFuncReadBatch) {
    call.result = kErrUnknownFunction;
  } else if (!readable || reply == nullptr) {
    call.result = kErrBadRequest;
  } else {
    TARN_DataHandle batch{};
    // The default goes only into the reply; the recorded request still shows that no batch type
    // was given.
    const uint32_t batchType = asked.batchType ? *asked.batchType : kBatchTypeDefault;
    call.result =
        detail::WriteConfigBatch(batchType, m_impl->CommandsLocked(asked.configIds, asked.commandTypes), &batch);
    if (call.result == kOk) {
      // The reply's handle (zero or the caller's empty message) becomes the answer.
      call.result = TARN_Msg_ShareDataHandle(batch, WrappedHandleSlot(reply));
      if (call.result != kOk) call.result = kErrBadRequest;
    }
    // Sharing gave the reply its own reference, so this one is dropped on success and on failure
    // alike. The test skips a handle that was never filled.
    if (batch.uiKind != 0 || batch.ullRef != 0) TARN_Msg_DestroyDataHandle(&batch);
  }
  m_impl->requests.push_back(call);
  return call.result;
}

// The caller keeps the same object that is registered, so settings changed through the returned
// pointer show in later answers.
std::shared_ptr<ConfigService> AddConfigService(Organizer& organizer) {
  auto service = std::make_shared<ConfigService>();
  organizer.AddService(ConfigService::kId, service);
  return service;
}

}  // namespace tarnref
