#include "rtscache_host/host_actions.h"

#include <cstring>

#include "platform/console.h"
#include "platform/text.h"
#include "rtscache_host/host_layout.h"
#include "rtscache_host/host_summary.h"
#include "rtscache_host/plugin_calls.h"
#include "rtscache_host/scan_engine.h"
#include "tarnref/organizer.h"

namespace rtshost {

namespace {

// The event's CRC key: a CRC entry and two zero bytes.
constexpr size_t kCrcKeyBytes = 18;

std::string PatternStep(bool forward, tarnref::Organizer& organizer, PatternFolder& patterns) {
  const char* what = forward ? "pattern update" : "pattern rollback";
  uint32_t version = 0;
  std::string error;
  if (!patterns.Step(forward, &version, &error)) return std::string(what) + " not delivered: " + error;
  return std::string(what) + " to version " + std::to_string(version) + ": event 0x5002d002 -> " +
         Hex(organizer.DeliverEvent(kEventPatternUpdate));
}

std::string CrcDifference(const std::u16string& file, tarnref::Organizer& organizer) {
  platform::ScanFile opened;
  const platform::ScanFile::OpenResult result = opened.Open(file);
  if (result == platform::ScanFile::OpenResult::kNotRegular) {
    return "CRC difference not delivered: " + platform::Utf16ToUtf8(file) + " is not a regular file";
  }
  ScanEngine engine;
  const ScanResult content = result == platform::ScanFile::OpenResult::kOk ? engine.Scan(opened) : ScanResult();
  if (!content.readable) return "CRC difference not delivered: cannot read " + platform::Utf16ToUtf8(file);
  uint8_t key[kCrcKeyBytes] = {};
  std::memcpy(key, content.entries[0], kRtsCrcKeyBytes);
  return "CRC difference for " + platform::Utf16ToUtf8(file) + ": event 0x5002d001 -> " +
         Hex(organizer.DeliverEvent(kEventCrcDifference, static_cast<const void*>(key)));
}

}  // namespace

std::string DeliverAction(const BetweenPasses& action, tarnref::Organizer& organizer, PatternFolder& patterns,
                          const std::u16string& dumpFolder) {
  switch (action.action) {
    case HostAction::kPatternUpdate:
      return PatternStep(true, organizer, patterns);
    case HostAction::kRollback:
      return PatternStep(false, organizer, patterns);
    case HostAction::kPurge:
      return "purge: event 0x5002d000 -> " + Hex(organizer.DeliverEvent(kEventPurge));
    case HostAction::kCrcDifference:
      return CrcDifference(action.file, organizer);
    case HostAction::kDump: {
      // What the dump prints to standard output goes beside its files.
      platform::StdoutRedirect redirect;
      redirect.To(JoinPath(dumpFolder, kDumpStdoutName));
      const int32_t result = organizer.DeliverCommand(kCommandDump);
      redirect.Restore();
      return "dump command 0x22d00001 -> " + Hex(result) + " (into " + platform::Utf16ToUtf8(dumpFolder) + ")";
    }
  }
  return std::string();
}

}  // namespace rtshost
