// The record the host passes with a host event (function IDs 24101 and 24103), defined
// with the plug-in's boundary, and how the reference host fills it: besides the event
// ID, either a message (configuration events) or a key pointer (the CRC-difference
// event), which lies over the handle's ullRef.
#pragma once

#include <cstdint>

#include "rtscache/rtscache_ids.h"
#include "rtscache/rtscache_records.h"

namespace tarnref {

constexpr uint32_t kFuncHostEvent = RTS_FN_HOST_EVENT;
constexpr uint32_t kFuncHostEventAlt = RTS_FN_HOST_EVENT_ALT;  // handled by the plug-in as 24101

using EventRecord = RTS_EventRecord;

inline EventRecord MakeEventRecord(uint32_t eventId) {
  EventRecord record{};
  record.uiEventID = eventId;
  return record;
}

inline EventRecord MakeEventRecord(uint32_t eventId, TARN_DataHandle message) {
  EventRecord record = MakeEventRecord(eventId);
  // Field by field: a copy of the whole struct would carry the source's padding bytes.
  record.hConfigMessage.uiKind = message.uiKind;
  record.hConfigMessage.ullRef = message.ullRef;
  return record;
}

inline EventRecord MakeKeyEventRecord(uint32_t eventId, const void* key) {
  EventRecord record = MakeEventRecord(eventId);
  record.crc.pCrcKey = static_cast<const uint8_t*>(key);
  return record;
}

}  // namespace tarnref
