// The C entry points of the message library. No exception leaves them.
#include "tarn/tarn_msg.h"

#include <string>
#include <utility>

#include "handle_table.h"
#include "message.h"
#include "tarnref/message_stats.h"
#include "tarnref/results.h"

using tarnref::detail::HandleTable;
using tarnref::detail::Message;

namespace {

// Runs body(message) for a live handle; the message stays alive for the call even if
// another reference goes away meanwhile.
template <typename Body>
int32_t WithMessage(const TARN_DataHandle& h, Body body) noexcept {
  try {
    const std::shared_ptr<Message> message = HandleTable::Instance().Find(h);
    if (!message) return tarnref::kErrBadHandle;
    // Runs inside the try, so a failed allocation while the body copies data or binds a handle
    // becomes a result code too.
    return body(*message);
  } catch (...) {  // bad_alloc is the only exception the library raises
    return tarnref::kErrExhausted;
  }
}

// Takes a finished value, which suits numbers because building them cannot throw. The text and
// binary puts build theirs inside WithMessage instead, where a failed allocation is caught.
int32_t PutValue(const TARN_DataHandle& h, uint32_t fieldID, Message::Value&& value) noexcept {
  return WithMessage(h, [&](Message& message) {
    message.Put(fieldID, std::move(value));
    return tarnref::kOk;
  });
}

// Makes *out a reference to message, releasing what *out held before.
int32_t BindOut(TARN_DataHandle* out, std::shared_ptr<Message> message) {
  // Receives the reference *out held, if any, so that it is dropped here and not inside Bind.
  std::shared_ptr<Message> released;
  const int32_t result = HandleTable::Instance().Bind(out, std::move(message), &released);
  released.reset();  // outside the table lock: it may free a whole tree of items
  return result;
}

}  // namespace

extern "C" {

int32_t TARN_Msg_CreateDataHandle(uint32_t nameID, TARN_DataHandle* out) {
  if (out == nullptr) return tarnref::kErrBadArgument;
  try {
    // A fresh message: whatever *out held is the caller's to destroy, not ours to judge.
    TARN_DataHandle fresh{};
    const int32_t result = BindOut(&fresh, std::make_shared<Message>(nameID));
    // The caller's handle is written only on success; after a failure *out is as it was.
    if (result == tarnref::kOk) *out = fresh;
    return result;
  } catch (...) {
    return tarnref::kErrExhausted;
  }
}

// Gives up one reference, not necessarily the message, which lives on while another handle or a
// container holds it. *h is cleared on success only.
int32_t TARN_Msg_DestroyDataHandle(TARN_DataHandle* h) {
  if (h == nullptr) return tarnref::kErrBadArgument;
  try {
    std::shared_ptr<Message> released = HandleTable::Instance().Release(*h);
    if (!released) return tarnref::kErrBadHandle;
    *h = TARN_DataHandle{};
    return tarnref::kOk;
  } catch (...) {
    return tarnref::kErrExhausted;
  }
}

// Both handles then refer to the same message, not to a copy: a value put through one can be read
// through the other. Unlike in TARN_Msg_CreateDataHandle, what *out held is released, so it must
// be initialized before the call.
int32_t TARN_Msg_ShareDataHandle(TARN_DataHandle src, TARN_DataHandle* out) {
  if (out == nullptr) return tarnref::kErrBadArgument;
  try {
    // This reference keeps the message alive even if *out is its only handle and is released by
    // the bind.
    std::shared_ptr<Message> message = HandleTable::Instance().Find(src);
    if (!message) return tarnref::kErrBadHandle;
    return BindOut(out, std::move(message));
  } catch (...) {
    return tarnref::kErrExhausted;
  }
}

int32_t TARN_Msg_GetNameID(TARN_DataHandle h, uint32_t* nameID) {
  if (nameID == nullptr) return tarnref::kErrBadArgument;
  return WithMessage(h, [&](Message& message) {
    *nameID = message.NameID();
    return tarnref::kOk;
  });
}

// Naming the alternative fixes the stored kind, so the value can be read back with
// TARN_Msg_GetInt32At but not with TARN_Msg_GetUInt32At.
int32_t TARN_Msg_PutInt32(TARN_DataHandle h, uint32_t fieldID, int32_t value) {
  return PutValue(h, fieldID, Message::Value(std::in_place_type<int32_t>, value));
}

int32_t TARN_Msg_PutUInt32(TARN_DataHandle h, uint32_t fieldID, uint32_t value) {
  return PutValue(h, fieldID, Message::Value(std::in_place_type<uint32_t>, value));
}

// A null text with length 0 stores an empty string. Exactly len chars are copied, so the text
// needs no terminator and zeros inside it are kept.
int32_t TARN_Msg_PutString(TARN_DataHandle h, uint32_t fieldID, const char* text, uint32_t len) {
  if (text == nullptr && len != 0) return tarnref::kErrBadArgument;
  return WithMessage(h, [&](Message& message) {
    message.Put(fieldID, Message::Value(std::in_place_type<std::string>, text, text + len));
    return tarnref::kOk;
  });
}

// The length counts char16_t units, not bytes: a len of 3 copies 6 bytes.
int32_t TARN_Msg_PutWString(TARN_DataHandle h, uint32_t fieldID, const char16_t* text, uint32_t len) {
  if (text == nullptr && len != 0) return tarnref::kErrBadArgument;
  return WithMessage(h, [&](Message& message) {
    message.Put(fieldID, Message::Value(std::in_place_type<std::u16string>, text, text + len));
    return tarnref::kOk;
  });
}

// Size 0 still adds a value, an empty one, which TARN_Msg_GetSizeOf counts.
int32_t TARN_Msg_PutBinary(TARN_DataHandle h, uint32_t fieldID, const void* data, uint32_t size) {
  if (data == nullptr && size != 0) return tarnref::kErrBadArgument;
  return WithMessage(h, [&](Message& message) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    message.Put(fieldID, Message::Value(std::in_place_type<Message::Binary>, bytes, bytes + size));
    return tarnref::kOk;
  });
}

// The container shares the item instead of copying it, so later puts through the item's handle
// show up in the container, and the item outlives its own handle. Putting a message into itself is
// refused as a cycle, because Reaches is true for its starting message.
int32_t TARN_Msg_PutData(TARN_DataHandle container, TARN_DataHandle item) {
  try {
    const std::shared_ptr<Message> outer = HandleTable::Instance().Find(container);
    std::shared_ptr<Message> inner = HandleTable::Instance().Find(item);
    if (!outer || !inner) return tarnref::kErrBadHandle;
    // A container held by its own item would never be freed.
    if (inner->Reaches(outer.get())) return tarnref::kErrCycle;
    // No lock spans the cycle check and this step, so callers must not change the messages
    // involved from another thread in between.
    outer->AddItem(std::move(inner));
    return tarnref::kOk;
  } catch (...) {
    return tarnref::kErrExhausted;
  }
}

// *out is written only when the value exists and has the right kind; on an error it keeps its old
// content.
int32_t TARN_Msg_GetInt32At(TARN_DataHandle h, uint32_t fieldID, uint32_t index, int32_t* out) {
  if (out == nullptr) return tarnref::kErrBadArgument;
  return WithMessage(h, [&](Message& message) { return message.GetInt32(fieldID, index, out); });
}

int32_t TARN_Msg_GetUInt32At(TARN_DataHandle h, uint32_t fieldID, uint32_t index, uint32_t* out) {
  if (out == nullptr) return tarnref::kErrBadArgument;
  return WithMessage(h, [&](Message& message) { return message.GetUInt32(fieldID, index, out); });
}

// The buffer rules are applied in Message::CopyOut, after the handle lookup, so a dead handle is
// reported before a bad buffer. To read a text of unknown length, pass a null buffer with size 0,
// then call again with room for the reported length plus 1.
int32_t TARN_Msg_GetStringAt(TARN_DataHandle h, uint32_t fieldID, uint32_t index, char* buf, uint32_t bufChars,
                             uint32_t* len) {
  return WithMessage(h, [&](Message& message) { return message.GetString(fieldID, index, buf, bufChars, len); });
}

int32_t TARN_Msg_GetWStringAt(TARN_DataHandle h, uint32_t fieldID, uint32_t index, char16_t* buf, uint32_t bufChars,
                              uint32_t* len) {
  return WithMessage(h, [&](Message& message) { return message.GetWString(fieldID, index, buf, bufChars, len); });
}

// Sizes are in bytes and no terminator is added, so a value of 5 bytes fits a buffer of 5.
int32_t TARN_Msg_GetBinaryAt(TARN_DataHandle h, uint32_t fieldID, uint32_t index, void* buf, uint32_t bufSize,
                             uint32_t* len) {
  return WithMessage(h, [&](Message& message) { return message.GetBinary(fieldID, index, buf, bufSize, len); });
}

// Yields a new reference to the contained message, which the caller must destroy. *out must be
// initialized, as what it held is released. It may be the very variable passed as h, to step down
// a tree: h is a copy, and WithMessage keeps the outer message alive until the bind is done.
int32_t TARN_Msg_GetDataAt(TARN_DataHandle h, uint32_t itemNameID, uint32_t index, TARN_DataHandle* out) {
  if (out == nullptr) return tarnref::kErrBadArgument;
  return WithMessage(h, [&](Message& message) {
    int32_t result = tarnref::kOk;
    std::shared_ptr<Message> item = message.ItemAt(itemNameID, index, &result);
    if (!item) return result;
    return BindOut(out, std::move(item));
  });
}

// An ID that matches neither a field nor an item gives a count of 0 with kOk, not an error.
int32_t TARN_Msg_GetSizeOf(TARN_DataHandle h, uint32_t fieldOrItemID, uint32_t* count) {
  if (count == nullptr) return tarnref::kErrBadArgument;
  return WithMessage(h, [&](Message& message) {
    *count = message.SizeOf(fieldOrItemID);
    return tarnref::kOk;
  });
}

}  // extern "C"

namespace tarnref {

// Can differ from LiveMessages in both directions: two handles may share one message, and an item
// held only by its container has no handle.
size_t LiveMessageHandles() { return HandleTable::Instance().LiveHandles(); }

size_t LiveMessages() { return Message::LiveCount(); }

}  // namespace tarnref
