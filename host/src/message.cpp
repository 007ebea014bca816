/*
 * Stores typed values by field along with shared item messages, and hands them back by position.
 * Puts append, so a value's index is its order of arrival. A read takes the lock, finds the value
 * through one common lookup and then checks its kind, so a missing field, a missing index and a
 * wrong kind give different codes. Items are held by shared pointer: one message can sit in
 * several containers and lives until its last holder lets go.
 */
#include "message.h"

#include <atomic>
#include <cstring>
#include <unordered_set>
#include <utility>

#include "tarnref/results.h"

namespace tarnref::detail {
namespace {

// Relaxed ordering is enough because the count publishes no other data; a reader gets a number
// that may already be out of date while other threads create or destroy messages.
std::atomic<size_t> g_liveMessages{0};

}  // namespace

Message::Message(uint32_t nameID) : m_nameID(nameID) { g_liveMessages.fetch_add(1, std::memory_order_relaxed); }

Message::~Message() { g_liveMessages.fetch_sub(1, std::memory_order_relaxed); }

size_t Message::LiveCount() { return g_liveMessages.load(std::memory_order_relaxed); }

void Message::Put(uint32_t fieldID, Value value) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_fields[fieldID].push_back(std::move(value));
}

// The result points into a vector in m_fields that a later Put may reallocate, so callers must
// finish with it before they release the lock.
const Message::Value* Message::Locate(uint32_t fieldID, uint32_t index, int32_t* result) const {
  const auto field = m_fields.find(fieldID);
  if (field == m_fields.end()) {
    *result = kErrNoSuchField;
    return nullptr;
  }
  if (index >= field->second.size()) {
    *result = kErrNoSuchIndex;
    return nullptr;
  }
  *result = kOk;
  return &field->second[index];
}

int32_t Message::GetInt32(uint32_t fieldID, uint32_t index, int32_t* out) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  int32_t result = kOk;
  const Value* value = Locate(fieldID, index, &result);
  if (value == nullptr) return result;
  // get_if gives null for any other alternative, so a stored uint32_t is the wrong kind here even
  // when its value would fit.
  const auto* number = std::get_if<int32_t>(value);
  if (number == nullptr) return kErrWrongKind;
  *out = *number;
  return kOk;
}

int32_t Message::GetUInt32(uint32_t fieldID, uint32_t index, uint32_t* out) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  int32_t result = kOk;
  const Value* value = Locate(fieldID, index, &result);
  if (value == nullptr) return result;
  const auto* number = std::get_if<uint32_t>(value);
  if (number == nullptr) return kErrWrongKind;
  *out = *number;
  return kOk;
}

// The buffer protocol of every block read: null buffer with size 0 asks for the length
// only; otherwise the buffer must hold the value (and the terminator, for texts).
template <typename T, typename Unit>
int32_t Message::CopyOut(uint32_t fieldID, uint32_t index, Unit* buf, uint32_t bufUnits, uint32_t* len,
                         bool terminate) const {
  if (buf == nullptr && (bufUnits != 0 || len == nullptr)) return kErrBadArgument;
  std::lock_guard<std::mutex> lock(m_mutex);
  int32_t result = kOk;
  const Value* value = Locate(fieldID, index, &result);
  if (value == nullptr) return result;
  const auto* block = std::get_if<T>(value);
  if (block == nullptr) return kErrWrongKind;
  const auto units = static_cast<uint32_t>(block->size());  // puts take 32-bit lengths
  // Set before the size check, so a caller whose buffer is too small still learns the length. The
  // terminator is not counted: a text of 5 units reports 5 but needs a buffer of 6.
  if (len != nullptr) *len = units;
  if (buf == nullptr) return kOk;
  // Widened to 64 bits so that adding the terminator to a length of 0xFFFFFFFF cannot wrap to 0
  // and pass the check.
  const uint64_t needed = static_cast<uint64_t>(units) + (terminate ? 1 : 0);
  if (bufUnits < needed) return kErrBufferTooSmall;
  // An empty block may have a null data pointer, which memcpy must not be given even for zero
  // bytes.
  if (units != 0) std::memcpy(buf, block->data(), units * sizeof(Unit));
  if (terminate) buf[units] = 0;
  return kOk;
}

int32_t Message::GetString(uint32_t fieldID, uint32_t index, char* buf, uint32_t bufChars, uint32_t* len) const {
  return CopyOut<std::string>(fieldID, index, buf, bufChars, len, true);
}

int32_t Message::GetWString(uint32_t fieldID, uint32_t index, char16_t* buf, uint32_t bufChars, uint32_t* len) const {
  return CopyOut<std::u16string>(fieldID, index, buf, bufChars, len, true);
}

int32_t Message::GetBinary(uint32_t fieldID, uint32_t index, void* buf, uint32_t bufSize, uint32_t* len) const {
  return CopyOut<Binary>(fieldID, index, static_cast<unsigned char*>(buf), bufSize, len, false);
}

void Message::AddItem(std::shared_ptr<Message> item) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_items.push_back(std::move(item));
}

// The index counts matching items only: with items named 7, 9, 7, index 1 of name 7 is the third
// item. If no item matches, the name is reported as missing rather than the index.
std::shared_ptr<Message> Message::ItemAt(uint32_t itemNameID, uint32_t index, int32_t* result) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  uint32_t seen = 0;
  for (const auto& item : m_items) {
    if (item->NameID() != itemNameID) continue;
    if (seen == index) {
      *result = kOk;
      return item;
    }
    ++seen;
  }
  *result = seen == 0 ? kErrNoSuchField : kErrNoSuchIndex;
  return nullptr;
}

uint32_t Message::SizeOf(uint32_t id) const {
  std::lock_guard<std::mutex> lock(m_mutex);
  const auto field = m_fields.find(id);
  if (field != m_fields.end()) return static_cast<uint32_t>(field->second.size());
  uint32_t count = 0;
  for (const auto& item : m_items)
    if (item->NameID() == id) ++count;
  return count;
}

bool Message::Reaches(const Message* target) const {
  if (this == target) return true;
  std::vector<std::shared_ptr<Message>> pending;
  std::unordered_set<const Message*> visited;  // shared items would otherwise be walked once per path
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    pending = m_items;
  }
  while (!pending.empty()) {
    // Owning the message here keeps it, and the mutex locked below, alive even if its container
    // goes away meanwhile. The lock is declared later and so is released first.
    const std::shared_ptr<Message> next = std::move(pending.back());
    pending.pop_back();
    if (next.get() == target) return true;
    if (!visited.insert(next.get()).second) continue;
    std::lock_guard<std::mutex> lock(next->m_mutex);
    pending.insert(pending.end(), next->m_items.begin(), next->m_items.end());
  }
  return false;
}

}  // namespace tarnref::detail
