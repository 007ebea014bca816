// The record the host passes with a host event (function IDs 24101 and 24103). It
// carries, besides the event ID, either a message (configuration events) or a key
// pointer (the CRC-difference event); the pointer lies over the handle's ullRef.
#pragma once

#include <cstddef>
#include <cstdint>

#include "tarn/tarn_types.h"

namespace tarnref {

constexpr uint32_t kFuncHostEvent = 24101;
constexpr uint32_t kFuncHostEventAlt = 24103;  // handled by the plug-in as 24101

struct EventRecord {
  struct KeyRef {
    uint64_t ullReserved;  // the handle's uiKind and padding
    const void* pKey;
  };
  union Payload {
    TARN_DataHandle hMessage;
    KeyRef key;
  };

  uint32_t uiEventID;
  uint8_t reserved[12];
  Payload payload;
};

static_assert(sizeof(void*) == 8, "the record layout is that of 64-bit hosts");
static_assert(sizeof(EventRecord) == 32, "EventRecord is 32 bytes");
static_assert(offsetof(EventRecord, uiEventID) == 0, "EventRecord.uiEventID at 0");
static_assert(offsetof(EventRecord, payload) == 16, "EventRecord message handle at 16");
static_assert(offsetof(EventRecord, payload) + offsetof(EventRecord::KeyRef, pKey) == 24,
              "EventRecord key pointer at 24");

inline EventRecord MakeEventRecord(uint32_t eventId) {
  EventRecord record{};
  record.uiEventID = eventId;
  return record;
}

inline EventRecord MakeEventRecord(uint32_t eventId, TARN_DataHandle message) {
  EventRecord record = MakeEventRecord(eventId);
  // Field by field: a copy of the whole struct would carry the source's padding bytes.
  record.payload.hMessage.uiKind = message.uiKind;
  record.payload.hMessage.ullRef = message.ullRef;
  return record;
}

inline EventRecord MakeKeyEventRecord(uint32_t eventId, const void* key) {
  EventRecord record = MakeEventRecord(eventId);
  record.payload.key.ullReserved = 0;
  record.payload.key.pKey = key;
  return record;
}

}  // namespace tarnref
