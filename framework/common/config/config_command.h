// One configuration command of a batch: command type, config ID, result and typed value.
#pragma once

#include <boost/core/noncopyable.hpp>
#include <boost/shared_ptr.hpp>
#include <cstdint>
#include <string>

#include "common/config/config_value.h"
#include "common/config/data_handle_wrapper.h"

class IConfigCommand;

// Receives a dispatched command by its command type (1 to 6; type 4 reads a value).
class IConfigCommandHandler {
 public:
  virtual ~IConfigCommandHandler() = default;
  virtual int32_t HandleType1(IConfigCommand& command) = 0;
  virtual int32_t HandleType2(IConfigCommand& command) = 0;
  virtual int32_t HandleType3(IConfigCommand& command) = 0;
  virtual int32_t HandleType4(IConfigCommand& command) = 0;
  virtual int32_t HandleType5(IConfigCommand& command) = 0;
  virtual int32_t HandleType6(IConfigCommand& command) = 0;
};

class IConfigCommand : private boost::noncopyable {
 public:
  virtual ~IConfigCommand() = default;
  virtual uint32_t GetConfigID() const = 0;
  virtual uint32_t GetCommandType() const = 0;
  // The value's type code; 0 without a value.
  virtual uint32_t GetValueType() const = 0;
  virtual int32_t GetResult() const = 0;
  virtual int32_t SetResult(const int32_t* result) = 0;
  // Type codes 11 down to 1, as in the value classes.
  virtual int32_t GetValue(std::u16string* out) const = 0;
  virtual int32_t GetValue(uint64_t* out) const = 0;
  virtual int32_t GetValue(uint32_t* out) const = 0;
  virtual int32_t GetValue(uint16_t* out) const = 0;
  virtual int32_t GetValue(uint8_t* out) const = 0;
  virtual int32_t GetValue(int64_t* out) const = 0;
  virtual int32_t GetValue(int32_t* out) const = 0;
  virtual int32_t GetValue(int16_t* out) const = 0;
  virtual int32_t GetValue(int8_t* out) const = 0;
  virtual int32_t GetValue(bool* out) const = 0;
  virtual int32_t GetValue(TARN_DataHandleWrapper* out) const = 0;
  virtual int32_t SetValue(const std::u16string* in) = 0;
  virtual int32_t SetValue(const uint64_t* in) = 0;
  virtual int32_t SetValue(const uint32_t* in) = 0;
  virtual int32_t SetValue(const uint16_t* in) = 0;
  virtual int32_t SetValue(const uint8_t* in) = 0;
  virtual int32_t SetValue(const int64_t* in) = 0;
  virtual int32_t SetValue(const int32_t* in) = 0;
  virtual int32_t SetValue(const int16_t* in) = 0;
  virtual int32_t SetValue(const int8_t* in) = 0;
  virtual int32_t SetValue(const bool* in) = 0;
  virtual int32_t SetValue(const TARN_DataHandleWrapper* in) = 0;
  // Fields 0x70006, 0x70004, 0x70008, then the value; 0xe0ff0007 and nothing written
  // without a value.
  virtual int32_t WriteToMessage(TARN_DataHandleWrapper& commandMessage) const = 0;
  virtual int32_t Dispatch(IConfigCommandHandler* handler) = 0;
};

class CConfigCommand : public IConfigCommand {
 public:
  // A command built here: no value until one is set.
  CConfigCommand(uint32_t commandType, uint32_t configID, int32_t result);
  // From a command item (name ID 0x70002); absent fields read as type 0, ID 0 and
  // result 0xe0ff0001, an unknown value type code as no value.
  explicit CConfigCommand(const TARN_DataHandleWrapper& commandMessage);
  ~CConfigCommand() override;

  uint32_t GetConfigID() const override { return m_uiConfigID; }
  uint32_t GetCommandType() const override { return m_uiCommandType; }
  uint32_t GetValueType() const override;
  int32_t GetResult() const override { return m_iResult; }
  int32_t SetResult(const int32_t* result) override;
  // Without a value: 0xe0ff0007; with a negative result: that result; else the
  // value's conversion.
  int32_t GetValue(std::u16string* out) const override;
  int32_t GetValue(uint64_t* out) const override;
  int32_t GetValue(uint32_t* out) const override;
  int32_t GetValue(uint16_t* out) const override;
  int32_t GetValue(uint8_t* out) const override;
  int32_t GetValue(int64_t* out) const override;
  int32_t GetValue(int32_t* out) const override;
  int32_t GetValue(int16_t* out) const override;
  int32_t GetValue(int8_t* out) const override;
  int32_t GetValue(bool* out) const override;
  int32_t GetValue(TARN_DataHandleWrapper* out) const override;
  // Without a value, first creates one of the argument's type code.
  int32_t SetValue(const std::u16string* in) override;
  int32_t SetValue(const uint64_t* in) override;
  int32_t SetValue(const uint32_t* in) override;
  int32_t SetValue(const uint16_t* in) override;
  int32_t SetValue(const uint8_t* in) override;
  int32_t SetValue(const int64_t* in) override;
  int32_t SetValue(const int32_t* in) override;
  int32_t SetValue(const int16_t* in) override;
  int32_t SetValue(const int8_t* in) override;
  int32_t SetValue(const bool* in) override;
  int32_t SetValue(const TARN_DataHandleWrapper* in) override;
  int32_t WriteToMessage(TARN_DataHandleWrapper& commandMessage) const override;
  // Calls the handler's operation for command types 1 to 6 and keeps its answer as the
  // result; any other type gets 0xe0ff0001.
  int32_t Dispatch(IConfigCommandHandler* handler) override;

  const boost::shared_ptr<CConfigValue>& Value() const { return m_pValue; }

 private:
  template <typename T>
  int32_t Read(T* out) const;
  template <typename T>
  int32_t Write(const T* in);

  uint32_t m_uiCommandType;
  uint32_t m_uiConfigID;
  int32_t m_iResult;
  boost::shared_ptr<CConfigValue> m_pValue;
};
