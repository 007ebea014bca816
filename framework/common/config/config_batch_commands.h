// A batch of configuration commands, at most one per config ID, as exchanged with the
// host's configuration service: built empty and filled with read commands, written into
// a request message, and rebuilt from a reply or a configuration-change message.
#pragma once

#include <boost/core/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <map>
#include <string>

#include "common/config/config_batch_header.h"
#include "common/config/config_command.h"
#include "common/config/data_handle_wrapper.h"

class CConfigBatchCommandsImp {
 public:
  CConfigBatchCommandsImp();

  // 0xe0ff0007 for null; a command whose config ID is already present is dropped and
  // the first one stays, still with success.
  int32_t InsertCommand(const boost::shared_ptr<IConfigCommand>& command);

  ConfigBatchHeader m_header;
  uint32_t m_uiBatchType;
  std::map<uint32_t, boost::shared_ptr<IConfigCommand>> m_commands;  // ascending config ID
};

class CConfigBatchCommands : private boost::noncopyable {
 public:
  // Empty: zero header, batch type 2, no commands.
  CConfigBatchCommands();
  // From a batch message (name ID 0x70001).
  explicit CConfigBatchCommands(const TARN_DataHandleWrapper& batchMessage);
  virtual ~CConfigBatchCommands();

  // False when the implementation object could not be allocated; every operation then
  // answers 0xe0ff0007.
  bool IsAllocated() const { return static_cast<bool>(m_pImp); }
  const CConfigBatchCommandsImp* Implementation() const { return m_pImp.get(); }

  // A command {type, ID, 0x20ff0000} carrying the value.
  int32_t AddCommand(uint32_t commandType, uint32_t configID, bool value);
  int32_t AddCommand(uint32_t commandType, uint32_t configID, uint32_t value);
  int32_t AddCommand(uint32_t commandType, uint32_t configID, const std::u16string& value);

  // 0xe0ff0007 without a command of exactly that config ID; else the command's reading.
  int32_t GetValue(uint32_t configID, std::u16string* out) const;
  int32_t GetValue(uint32_t configID, uint64_t* out) const;
  int32_t GetValue(uint32_t configID, uint32_t* out) const;
  int32_t GetValue(uint32_t configID, uint16_t* out) const;
  int32_t GetValue(uint32_t configID, uint8_t* out) const;
  int32_t GetValue(uint32_t configID, int64_t* out) const;
  int32_t GetValue(uint32_t configID, int32_t* out) const;
  int32_t GetValue(uint32_t configID, int16_t* out) const;
  int32_t GetValue(uint32_t configID, int8_t* out) const;
  int32_t GetValue(uint32_t configID, bool* out) const;
  int32_t GetValue(uint32_t configID, TARN_DataHandleWrapper* out) const;

  // The batch message: field 0x70003, the header item, one item 0x70002 per command in
  // ascending config ID order (an empty one for a command without value). The target
  // becomes a handle of it. The last negative command result, else 0x20ff0000.
  int32_t WriteToMessage(TARN_DataHandleWrapper& target) const;

 private:
  template <typename T>
  int32_t Add(uint32_t commandType, uint32_t configID, const T& value);
  template <typename T>
  int32_t Read(uint32_t configID, T* out) const;

  boost::shared_ptr<CConfigBatchCommandsImp> m_pImp;
};
