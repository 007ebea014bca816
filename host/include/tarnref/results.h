// Result codes of the reference host. Success is 0; failures are small negative
// numbers, so they never collide with the plug-in's own 0xe0...... codes that pass
// through the organizer unchanged.
#pragma once

#include <cstdint>

namespace tarnref {

constexpr int32_t kOk = 0;

// Message library.
constexpr int32_t kErrBadHandle = -1;       // zero, foreign, stale or destroyed handle
constexpr int32_t kErrBadArgument = -2;     // null pointer where one is needed, null text with a length
constexpr int32_t kErrNoSuchField = -3;     // no field (or item) under that ID
constexpr int32_t kErrNoSuchIndex = -4;     // the field or item list is shorter
constexpr int32_t kErrWrongKind = -5;       // the value is of another kind than the one read
constexpr int32_t kErrBufferTooSmall = -6;  // *len still tells the length
constexpr int32_t kErrExhausted = -7;       // handle table full or out of memory
constexpr int32_t kErrCycle = -8;           // an item may not contain its container

// Logging library.
constexpr int32_t kErrBadLogHandle = -10;
constexpr int32_t kErrLogFile = -11;  // the log file did not open; the line went to stderr

// Installation library.
constexpr int32_t kErrNoInstalledFolder = -30;  // none set and TARN_INSTALLED_FOLDER unset or empty

// Organizer and its services.
constexpr int32_t kErrBadOrganizer = -20;      // null or foreign organizer table
constexpr int32_t kErrUnknownInterface = -21;  // handle not given out by this organizer
constexpr int32_t kErrUnknownFunction = -22;
constexpr int32_t kErrBadRequest = -23;     // missing request, or a message without the expected fields
constexpr int32_t kErrNotRegistered = -24;  // delivery of an event or command nobody registered
constexpr int32_t kErrNoPlugin = -25;       // delivery without an attached plug-in
constexpr int32_t kErrAmbiguous = -26;      // more than one command registered

}  // namespace tarnref
