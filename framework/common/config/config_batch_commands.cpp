/*
 * Keeps configuration commands in a map keyed by config ID and moves them to and from batch
 * messages. Commands enter through InsertCommand, whether Add built them from a value or the
 * message constructor unpacked them. Typed reads go through Read to the stored command, and
 * WriteToMessage packs the header and the commands again. Everything lives in m_pImp, which stays
 * empty when its allocation fails, so each path in or out tests it first.
 */
#include "common/config/config_batch_commands.h"

#include <boost/make_shared.hpp>
#include <new>

#include "common/config/config_message_ids.h"
#include "common/result_codes.h"
#include "tarn/tarn_msg.h"

using namespace rtsconfig;

CConfigBatchCommandsImp::CConfigBatchCommandsImp() : m_uiBatchType(kBatchTypeDefault) { ZeroBatchHeader(m_header); }

int32_t CConfigBatchCommandsImp::InsertCommand(const boost::shared_ptr<IConfigCommand>& command) {
  if (!command) return rts::kErrBadArgument;
  // emplace leaves an existing entry alone, so in a received batch the lowest index wins: if items
  // 0 and 3 both carry ID 5, item 3 is dropped. Items without an ID field all read as ID 0 and
  // likewise collapse into one.
  m_commands.emplace(command->GetConfigID(), command);
  return rts::kOk;
}

CConfigBatchCommands::CConfigBatchCommands() {
  try {
    m_pImp = boost::make_shared<CConfigBatchCommandsImp>();
  } catch (const std::bad_alloc&) {
    m_pImp.reset();
  }
}

CConfigBatchCommands::CConfigBatchCommands(const TARN_DataHandleWrapper& batchMessage) {
  try {
    m_pImp = boost::make_shared<CConfigBatchCommandsImp>();
  } catch (const std::bad_alloc&) {
    return;
  }
  const TARN_DataHandle& h = batchMessage.Handle();
  // Clears the default set by the implementation's constructor, so that a message without this
  // field is not taken for one that asked for the default type.
  m_pImp->m_uiBatchType = 0;
  TARN_Msg_GetUInt32At(h, kFieldBatchType, 0, &m_pImp->m_uiBatchType);

  TARN_DataHandleWrapper header;
  TARN_Msg_GetDataAt(h, kHeaderNameID, 0, &header.Handle());
  ReadBatchHeader(header, m_pImp->m_header);

  uint32_t count = 0;
  TARN_Msg_GetSizeOf(h, kCommandNameID, &count);
  for (uint32_t index = 0; index < count; ++index) {
    TARN_DataHandleWrapper item;
    // The count comes from the host: the first index without an item ends the list.
    if (TARN_Msg_GetDataAt(h, kCommandNameID, index, &item.Handle()) < 0) break;
    // The try block sits inside the loop, so a failed allocation costs one command and the later
    // items are still read.
    try {
      m_pImp->InsertCommand(boost::make_shared<CConfigCommand>(item));
    } catch (const std::bad_alloc&) {
      // A command that cannot be allocated is left out.
    }
  }
}

CConfigBatchCommands::~CConfigBatchCommands() = default;

// T selects the SetValue overload and with it the type code of the new value: a bool is stored as
// a bool, not as a number. An allocation failure is turned into the bad-argument code, so callers
// see no exception but cannot tell the two cases apart.
template <typename T>
int32_t CConfigBatchCommands::Add(uint32_t commandType, uint32_t configID, const T& value) {
  if (!m_pImp) return rts::kErrBadArgument;
  try {
    boost::shared_ptr<CConfigCommand> command = boost::make_shared<CConfigCommand>(commandType, configID, rts::kOk);
    command->SetValue(&value);
    return m_pImp->InsertCommand(command);
  } catch (const std::bad_alloc&) {
    return rts::kErrBadArgument;
  }
}

int32_t CConfigBatchCommands::AddCommand(uint32_t commandType, uint32_t configID, bool value) {
  return Add(commandType, configID, value);
}

int32_t CConfigBatchCommands::AddCommand(uint32_t commandType, uint32_t configID, uint32_t value) {
  return Add(commandType, configID, value);
}

int32_t CConfigBatchCommands::AddCommand(uint32_t commandType, uint32_t configID, const std::u16string& value) {
  return Add(commandType, configID, value);
}

template <typename T>
int32_t CConfigBatchCommands::Read(uint32_t configID, T* out) const {
  if (!m_pImp) return rts::kErrBadArgument;
  const auto found = m_pImp->m_commands.find(configID);
  if (found == m_pImp->m_commands.end()) return rts::kErrBadArgument;
  return found->second->GetValue(out);
}

int32_t CConfigBatchCommands::GetValue(uint32_t id, std::u16string* out) const { return Read(id, out); }
int32_t CConfigBatchCommands::GetValue(uint32_t id, uint64_t* out) const { return Read(id, out); }
int32_t CConfigBatchCommands::GetValue(uint32_t id, uint32_t* out) const { return Read(id, out); }
int32_t CConfigBatchCommands::GetValue(uint32_t id, uint16_t* out) const { return Read(id, out); }
int32_t CConfigBatchCommands::GetValue(uint32_t id, uint8_t* out) const { return Read(id, out); }
int32_t CConfigBatchCommands::GetValue(uint32_t id, int64_t* out) const { return Read(id, out); }
int32_t CConfigBatchCommands::GetValue(uint32_t id, int32_t* out) const { return Read(id, out); }
int32_t CConfigBatchCommands::GetValue(uint32_t id, int16_t* out) const { return Read(id, out); }
int32_t CConfigBatchCommands::GetValue(uint32_t id, int8_t* out) const { return Read(id, out); }
int32_t CConfigBatchCommands::GetValue(uint32_t id, bool* out) const { return Read(id, out); }
int32_t CConfigBatchCommands::GetValue(uint32_t id, TARN_DataHandleWrapper* out) const { return Read(id, out); }

// The batch is assembled in a local handle and handed to the target last, so the early return
// leaves the target as it was.
int32_t CConfigBatchCommands::WriteToMessage(TARN_DataHandleWrapper& target) const {
  if (!m_pImp) return rts::kErrBadArgument;
  TARN_DataHandleWrapper batch(kBatchNameID);
  TARN_DataHandleWrapper header(kHeaderNameID);
  WriteBatchHeader(m_pImp->m_header, header);
  TARN_Msg_PutUInt32(batch.Handle(), kFieldBatchType, m_pImp->m_uiBatchType);
  TARN_Msg_PutData(batch.Handle(), header.Handle());
  int32_t result = rts::kOk;
  for (const auto& entry : m_pImp->m_commands) {
    TARN_DataHandleWrapper item(kCommandNameID);
    const int32_t written = entry.second->WriteToMessage(item);
    // Failure codes have the top bit set and are negative as int32_t. With IDs 3, 5 and 9, where
    // only 5 has no value, the success of 9 does not erase the error of 5, and three items are
    // still written.
    if (written < 0) result = written;
    TARN_Msg_PutData(batch.Handle(), item.Handle());
  }
  target.ShareFrom(batch.Handle());
  return result;
}
