// One message of the message library: a name ID, fields (each an ordered list of typed
// values) and contained item messages. Every member function locks the message itself;
// no function holds two message locks at once.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace tarnref::detail {

class Message {
 public:
  using Binary = std::vector<unsigned char>;
  // The alternatives' order is the kinds' order; a read of one kind never converts another.
  using Value = std::variant<int32_t, uint32_t, std::string, std::u16string, Binary>;

  explicit Message(uint32_t nameID);
  ~Message();
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;

  uint32_t NameID() const { return m_nameID; }

  void Put(uint32_t fieldID, Value value);
  int32_t GetInt32(uint32_t fieldID, uint32_t index, int32_t* out) const;
  int32_t GetUInt32(uint32_t fieldID, uint32_t index, uint32_t* out) const;
  int32_t GetString(uint32_t fieldID, uint32_t index, char* buf, uint32_t bufChars, uint32_t* len) const;
  int32_t GetWString(uint32_t fieldID, uint32_t index, char16_t* buf, uint32_t bufChars, uint32_t* len) const;
  int32_t GetBinary(uint32_t fieldID, uint32_t index, void* buf, uint32_t bufSize, uint32_t* len) const;

  // REQUIRES: the item does not reach this message (see Reaches).
  void AddItem(std::shared_ptr<Message> item);
  // The index-th item whose name ID is itemNameID; null with *result set otherwise.
  std::shared_ptr<Message> ItemAt(uint32_t itemNameID, uint32_t index, int32_t* result) const;
  // Values of field id, or when there is no such field, items named id.
  uint32_t SizeOf(uint32_t id) const;

  // True when target is this message or lies anywhere below it. Locks one message at a
  // time, so it is exact only while no other thread changes the messages involved,
  // which the library's one-thread-per-handle rule gives.
  bool Reaches(const Message* target) const;

  // Messages alive in the process.
  static size_t LiveCount();

 private:
  template <typename T, typename Unit>
  int32_t CopyOut(uint32_t fieldID, uint32_t index, Unit* buf, uint32_t bufUnits, uint32_t* len, bool terminate) const;
  // REQUIRES: m_mutex held.
  const Value* Locate(uint32_t fieldID, uint32_t index, int32_t* result) const;

  const uint32_t m_nameID;
  mutable std::mutex m_mutex;
  std::map<uint32_t, std::vector<Value>> m_fields;  // GUARDED_BY(m_mutex)
  std::vector<std::shared_ptr<Message>> m_items;    // GUARDED_BY(m_mutex)
};

}  // namespace tarnref::detail
