// One round trip with the host's configuration service: read commands are added to a
// batch together with where each value goes, the batch is sent (function 8209), and
// every value of the reply is read into its destination with a status of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/config/config_batch_commands.h"
#include "tarn/tarn_types.h"

struct ConfigBinding {
  static constexpr uint32_t kKindOwnType = 4;  // read with the reader of the value's own type

  uint32_t uiConfigID;
  uint32_t uiKind;
  uint32_t uiValueType;
  int32_t* piStatus;
  uint32_t uiCount;
  void* pReserved;
  void* pDestination;
};

class CConfigHelper {
 public:
  static constexpr PluginInterfaceID kConfigService{5, 51};
  static constexpr uint32_t kFnReadBatch = 8209;
  static constexpr uint32_t kFnWriteBatch = 8210;

  // The batch stays the caller's; it must outlive the helper.
  CConfigHelper(SPluginInterfaceOrganizer* organizer, CConfigBatchCommands* batch, bool read = true);

  // Adds a read command carrying the destination's current value; only when that
  // succeeds is the binding kept. The status and the destination are the caller's and
  // must live until Execute has run.
  int32_t AddRead(uint32_t configID, bool* destination, int32_t* status);
  int32_t AddRead(uint32_t configID, uint32_t* destination, int32_t* status);
  int32_t AddRead(uint32_t configID, std::u16string* destination, int32_t* status);

  // Sends the batch and reads every bound value from the reply into its destination,
  // setting its status. A negative result of writing the batch or of the service is
  // returned as it is; a missing organizer or service gives 0xe0ff000d.
  int32_t Execute();

  const std::vector<ConfigBinding>& Bindings() const { return m_bindings; }

 private:
  template <typename T>
  int32_t Add(uint32_t configID, T* destination, int32_t* status);
  static int32_t ReadBinding(const CConfigBatchCommands& reply, const ConfigBinding& binding);

  std::vector<ConfigBinding> m_bindings;
  SPluginInterfaceOrganizer* m_pOrganizer;
  CConfigBatchCommands* m_pBatch;
  bool m_bRead;
};
