// What the host delivers between passes: pattern updates and rollbacks (a renamed
// pattern file, then event 0x5002d002), the purge event, the CRC-difference event with
// a file's content CRC entry, and the dump command.
#pragma once

#include <string>

#include "rtscache_host/host_options.h"
#include "rtscache_host/pattern_folder.h"

namespace tarnref {
class Organizer;
}

namespace rtshost {

// The file in a dump folder that receives what a dump prints to standard output.
constexpr char16_t kDumpStdoutName[] = u"dump-stdout.txt";

// Delivers the action to the attached plug-in; returns the line that tells what was
// done and what the plug-in answered (or why nothing was delivered).
std::string DeliverAction(const BetweenPasses& action, tarnref::Organizer& organizer, PatternFolder& patterns,
                          const std::u16string& dumpFolder);

}  // namespace rtshost
