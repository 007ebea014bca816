#include "rtscache_host/host_actions.h"

#include <cstring>

#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/last_error.h"
#include "platform/text.h"
#include "rtscache_host/content_hash.h"
#include "rtscache_host/host_layout.h"
#include "rtscache_host/host_summary.h"
#include "rtscache_host/plugin_calls.h"
#include "rtscache_host/scan_engine.h"
#include "tarnref/organizer.h"

namespace rtshost {

namespace {

constexpr size_t kCrcKeyBytes = kRtsCrcKeyBytes + 2;
static_assert(kRtsCrcKeyBytes == kDigestBytes, "a CRC entry is one digest");

std::string PatternStep(bool forward, tarnref::Organizer& organizer, PatternFolder& patterns) {
  const char* what = forward ? "pattern update" : "pattern rollback";
  uint32_t version = 0;
  std::string error;
  if (!patterns.Step(forward, &version, &error)) return std::string(what) + " not delivered: " + error;
  return std::string(what) + " to version " + std::to_string(version) + ": event 0x5002d002 -> " +
         Hex(organizer.DeliverEvent(kEventPatternUpdate));
}

std::string CrcDifference(const std::u16string& file, tarnref::Organizer& organizer) {
  uint8_t key[kCrcKeyBytes] = {};
  std::string error;
  if (!CrcDifferenceKey(file, key, &error)) return "CRC difference not delivered: " + error;
  return "CRC difference for " + platform::Utf16ToUtf8(file) + ": event 0x5002d001 -> " +
         Hex(organizer.DeliverEvent(kEventCrcDifference, static_cast<const void*>(key)));
}

}  // namespace

bool CrcDifferenceKey(const std::u16string& file, uint8_t (&key)[kRtsCrcKeyBytes + 2], std::string* error) {
  // The operator names the file (a link is followed); a FIFO or a device is refused at
  // once instead of hanging the run.
  platform::FileBytes content;
  const platform::FileReadStatus read = platform::ReadWholeFile(file, &content, platform::FinalLink::kFollow);
  if (read != platform::FileReadStatus::kOk) {
    *error = "cannot read " + platform::Utf16ToUtf8(file) + ": " +
             (read == platform::FileReadStatus::kNotAFile
                  ? std::string("not a regular file")
                  : platform::Utf16ToUtf8(platform::ErrorText(platform::LastErrorCode())));
    return false;
  }
  // The stand-in engine's first CRC entry: the digest of the whole content.
  ContentHash whole;
  whole.Update(content.data.get(), content.size);
  uint8_t digest[kDigestBytes];
  whole.Final(digest);
  std::memset(key, 0, sizeof(key));
  std::memcpy(key, digest, kRtsCrcKeyBytes);
  return true;
}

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
