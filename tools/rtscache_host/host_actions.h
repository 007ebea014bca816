// What the host delivers between passes: pattern updates and rollbacks (a renamed
// pattern file, then event 0x5002d002), the purge event, the CRC-difference event with
// a file's content CRC entry, and the dump command.
#pragma once

#include <cstdint>
#include <string>

#include "rtscache/rtscache_records.h"
#include "rtscache_host/change_index.h"
#include "rtscache_host/host_options.h"
#include "rtscache_host/pattern_folder.h"

namespace tarnref {
class Organizer;
}

namespace rtshost {

// The file in a dump folder that receives what a dump prints to standard output.
constexpr char16_t kDumpStdoutName[] = u"dump-stdout.txt";

// The CRC-difference event's key for the file: its content's CRC entry as the scan
// engine makes it, then two zero bytes. False with *error naming the file when it cannot
// be read (a folder, FIFO or device is refused at once).
bool CrcDifferenceKey(const std::u16string& file, uint8_t (&key)[RTS_CRC_KEY_BYTES + 2], std::string* error);

// Delivers the event (the purge or the pattern update) and says what the plug-in did:
// "every record purged (its reason); event 0x5002d002 -> 0x00000000".
std::string DeliverWatchedEvent(tarnref::Organizer& organizer, uint32_t eventId);

// Delivers the action to the attached plug-in; returns the line that tells what was
// done in words (the records kept or purged, as the plug-in's log records tell; for a
// CRC difference, how many files the index knows with that entry) and what the plug-in
// answered, or why nothing was delivered (*delivered false: the file could not be read,
// the pattern folder could not be changed).
std::string DeliverAction(const BetweenPasses& action, tarnref::Organizer& organizer, PatternFolder& patterns,
                          ChangeIndex& index, const std::u16string& dumpFolder, bool* delivered);

}  // namespace rtshost
