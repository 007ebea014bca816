#include "rtscache_host/host_actions.h"

#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/text.h"
#include "rtscache_host/content_hash.h"
#include "rtscache_host/host_layout.h"
#include "rtscache_host/plugin_calls.h"
#include "rtscache_host/report_text.h"
#include "rtscache_host/scan_engine.h"
#include "tarnref/log.h"
#include "tarnref/organizer.h"

namespace rtshost {

namespace {

constexpr size_t kCrcKeyBytes = RTS_CRC_KEY_BYTES + 2;
static_assert(RTS_CRC_KEY_BYTES == kDigestBytes, "a CRC entry is one digest");

// The plug-in's words on a purge, from the records it writes whatever the log level.
constexpr char16_t kPurged[] = u"EmptyCacheData successful";
constexpr char16_t kPurgeFailed[] = u"Failed to allocate memory during Purge";
// Its reasons end in one of these: a type change or a version gone back
// ("... Purge realtime scan cache."), or a history newer than the engine ("... Empty
// cache data.").
constexpr char16_t kPurgeReason[] = u"Purge realtime scan cache.";
constexpr char16_t kEmptyReason[] = u"Empty cache data.";

// What the plug-in logged while one event was delivered: whether the record store was
// purged, and the reason it gave.
class PurgeWatch {
 public:
  PurgeWatch() : m_capture(tarnref::LogCapture::Mode::kAlsoWrite) {}

  std::string Outcome() const {
    bool purged = false;
    bool failed = false;
    std::string reasons;
    for (const tarnref::LogEntry& entry : m_capture.Entries()) {
      if (entry.text == kPurged) {
        purged = true;
      } else if (entry.text.find(kPurgeFailed) != std::u16string::npos) {
        failed = true;
      } else if (entry.text.find(kPurgeReason) != std::u16string::npos ||
                 entry.text.find(kEmptyReason) != std::u16string::npos) {
        if (!reasons.empty()) reasons += "; ";
        reasons += platform::ShownNameUtf8(entry.text);
      }
    }
    std::string words = failed ? "the purge failed, records kept" : purged ? "every record purged" : "records kept";
    if (!reasons.empty()) words += " (" + reasons + ")";
    return words;
  }

 private:
  tarnref::LogCapture m_capture;
};

std::string PatternStep(bool forward, tarnref::Organizer& organizer, PatternFolder& patterns, bool* delivered) {
  const char* what = forward ? "pattern update" : "pattern rollback";
  std::u16string name;
  uint32_t before = 0;
  const bool hadOne = patterns.Current(&name, &before);
  uint32_t version = 0;
  std::string error;
  if (!patterns.Step(forward, &version, &error)) {
    *delivered = false;
    return std::string(what) + " not delivered: " + error;
  }
  return std::string(what) + " " + (hadOne ? std::to_string(before) + " -> " : "to ") + std::to_string(version) + ": " +
         DeliverWatchedEvent(organizer, kEventPatternUpdate);
}

// The files the index recorded clean with the CRC entry: those whose records the
// event removes.
uint64_t FilesCarrying(const ChangeIndex& index, const uint8_t* key) {
  uint64_t files = 0;
  index.ForEachCrc([&](uint32_t, const CrcEntries& crc) {
    for (uint32_t i = 0; i < crc.count; ++i) {
      if (std::memcmp(crc.entries[i], key, RTS_CRC_KEY_BYTES) == 0) {
        ++files;
        return;
      }
    }
  });
  return files;
}

std::string CrcDifference(const std::u16string& file, tarnref::Organizer& organizer, const ChangeIndex& index,
                          bool* delivered) {
  uint8_t key[kCrcKeyBytes] = {};
  std::string error;
  if (!CrcDifferenceKey(file, key, &error)) {
    *delivered = false;
    return "CRC difference not delivered: " + error;
  }
  const uint64_t carrying = FilesCarrying(index, key);
  const int32_t result = organizer.DeliverEvent(kEventCrcDifference, static_cast<const void*>(key));
  return "CRC difference for " + platform::ShownNameUtf8(file) + ": the records of " + std::to_string(carrying) +
         (carrying == 1 ? " file" : " files") + " recorded with that entry removed; event 0x5002d001 -> " + Hex(result);
}

}  // namespace

std::string DeliverWatchedEvent(tarnref::Organizer& organizer, uint32_t eventId) {
  const PurgeWatch watch;
  const int32_t result = organizer.DeliverEvent(eventId);
  char id[16];
  std::snprintf(id, sizeof(id), "0x%08x", eventId);
  return watch.Outcome() + "; event " + id + " -> " + Hex(result);
}

bool CrcDifferenceKey(const std::u16string& file, uint8_t (&key)[RTS_CRC_KEY_BYTES + 2], std::string* error) {
  // The operator names the file (a link is followed); a FIFO or a device is refused at
  // once instead of hanging the run.
  platform::FileBytes content;
  const platform::Status read = platform::ReadWholeFile(file, &content, platform::FinalLink::kFollow);
  if (!read.IsOk()) {
    *error = "cannot read " + platform::ShownNameUtf8(file) + ": " + platform::Utf16ToUtf8(read.Reason());
    return false;
  }
  // The stand-in engine's first CRC entry: the digest of the whole content.
  ContentHash whole;
  whole.Update(content.data.get(), content.size);
  uint8_t digest[kDigestBytes];
  whole.Final(digest);
  std::memset(key, 0, sizeof(key));
  std::memcpy(key, digest, RTS_CRC_KEY_BYTES);
  return true;
}

std::string DeliverAction(const BetweenPasses& action, tarnref::Organizer& organizer, PatternFolder& patterns,
                          ChangeIndex& index, const std::u16string& dumpFolder, bool* delivered) {
  *delivered = true;
  // What was not wholly judged was judged under the signatures and verdicts now gone.
  if (action.action == HostAction::kPatternUpdate || action.action == HostAction::kRollback ||
      action.action == HostAction::kPurge) {
    index.ForgetNotJudged();
  }
  switch (action.action) {
    case HostAction::kPatternUpdate:
      return PatternStep(true, organizer, patterns, delivered);
    case HostAction::kRollback:
      return PatternStep(false, organizer, patterns, delivered);
    case HostAction::kPurge:
      return "purge: " + DeliverWatchedEvent(organizer, kEventPurge);
    case HostAction::kCrcDifference:
      return CrcDifference(action.file, organizer, index, delivered);
    case HostAction::kDump: {
      // What the dump prints to standard output goes beside its files.
      platform::StdoutRedirect redirect;
      // Without the file the rows come out on the host's own output: nothing is lost.
      const std::u16string stdoutFile = JoinPath(dumpFolder, kDumpStdoutName);
      const platform::Status redirected = redirect.To(stdoutFile);
      const int32_t result = organizer.DeliverCommand(kCommandDump);
      redirect.Restore();
      return "dump command 0x22d00001 -> " + Hex(result) + " (into " + platform::ShownNameUtf8(dumpFolder) + ")" +
             (redirected.IsOk()
                  ? std::string()
                  : "; its standard output went to this program's, since " + platform::ShownNameUtf8(stdoutFile) +
                        " is " + platform::Utf16ToUtf8(redirected.Reason()));
    }
  }
  return std::string();
}

}  // namespace rtshost
