/*
 * Carries out an operator's requests on the running plug-in and answers each in words with a flag
 * for success. Save, HangUp and Deliver take eventsGate themselves, so a thread that already holds
 * it must not call them. Deliver and an applied settings change raise m_steered, which Changes
 * adds to the outside change count; SaveIfChanged compares that sum with the one noted at the last
 * save. m_parts.settings follows what the plug-in was last told, and Save reads it to judge a
 * cache file that was not written.
 */
#include "rtscache_onaccess/onaccess_daemon.h"

#include <memory>
#include <utility>
#include <vector>

#include "platform/file_walk.h"
#include "platform/text.h"
#include "rtscache/rtscache_ids.h"
#include "rtscache/rtscache_results.h"
#include "rtscache_host/host_actions.h"
#include "rtscache_host/pattern_folder.h"
#include "rtscache_host/report_text.h"
#include "tarnref/config_service.h"

namespace rtsonaccess {

namespace {

std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

// The top bit marks an error: 0xE0000001 read as int32_t is negative and fails, while 0 and
// positive codes pass.
bool Failed(int32_t code) { return code < 0; }

// The cache file's version on disk: a save that wrote it gives it another token.
bool CacheFileToken(const std::u16string& file, platform::FileToken* token) {
  platform::FileInfo info;
  return platform::GetFileInfo(file, &info, token).IsOk() && info.kind == platform::EntryKind::kFile;
}

// The words of an action that was not delivered, or that the plug-in refused: its event
// or command result is a failure code ("-> 0xe...").
// A delivered action failed when the plug-in answered an error code (its high bit set).
bool AnsweredFailure(const std::string& said) {
  // The last arrow counts, so an answer with several codes is judged by its final one. The digit
  // after "0x" is taken as the highest of eight: "-> 0xe0000001" gives 'e', a failure, and "->
  // 0x00000000" gives '0'. The codes must therefore be printed with leading zeros and in lower
  // case.
  const size_t arrow = said.rfind("-> 0x");
  if (arrow == std::string::npos) return false;
  const char first = said.size() > arrow + 5 ? said[arrow + 5] : '0';
  return first >= '8' || (first >= 'a' && first <= 'f');
}

}  // namespace

// The baseline is taken once m_parts holds the hooks, so a daemon that has just started has
// nothing to save.
OnAccessDaemon::OnAccessDaemon(DaemonParts parts) : m_parts(std::move(parts)) { m_savedChanges = Changes(); }

uint64_t OnAccessDaemon::Changes() const { return (m_parts.changes ? m_parts.changes() : 0) + m_steered; }

void OnAccessDaemon::Log(int level, const std::string& line) const {
  if (m_parts.log) m_parts.log(level, line);
}

CommandAnswer OnAccessDaemon::Save(const std::string& why) {
  CommandAnswer answer;
  const rtshost::HostLayout& layout = *m_parts.layout;
  // Changes from here on are the next save's.
  m_savedChanges = Changes();
  bool saved = false;
  int32_t saveResult = 0;
  int32_t armResult = 0;
  {
    std::lock_guard<std::mutex> gate(*m_parts.eventsGate);
    // The plug-in's return code is not taken as proof of a write: the file's token before and
    // after is compared instead. A first file counts as saved because there was none before; an
    // unchanged token is taken to mean that nothing was written.
    platform::FileToken before;
    const bool hadFile = CacheFileToken(layout.cacheFile, &before);
    const tarnref::PluginExports& plugin = m_parts.plugin->Plugin();
    saveResult = plugin.OnNotify(RTS_NOTIFY_SHUTDOWN, 0, nullptr);
    // Sent whatever the save returned, and before the gate opens: without it the plug-in would go
    // on acknowledging events and ignoring them.
    armResult = plugin.OnNotify(RTS_NOTIFY_STARTED, 0, nullptr);
    platform::FileToken after;
    saved = CacheFileToken(layout.cacheFile, &after) && (!hadFile || after != before);
  }
  std::string indexError;
  const bool indexSaved = m_parts.index->Save(layout.changeIndex, &indexError);
  const int64_t size = rtshost::FileSize(layout.cacheFile);
  std::string cacheWords;
  if (saved) {
    cacheWords = "cache file saved (" + std::to_string(size) + " bytes; ";
  } else if (!m_parts.settings.serialize) {
    cacheWords = "cache file not saved: the settings turn saving off (serialize = off) (";
  } else {
    cacheWords = "cache file NOT saved (" + Utf8(layout.logFile) + " says why; ";
  }
  cacheWords += "notification 4117 -> " + rtshost::Hex(saveResult) + ", events armed again: 4106 -> " +
                rtshost::Hex(armResult) + ")";
  // No cache file is a success when serialize is off, but the change index must be written and the
  // events armed in either case.
  answer.ok = (saved || !m_parts.settings.serialize) && indexSaved && !Failed(armResult);
  answer.said =
      cacheWords + "; change index " +
      (indexSaved ? "saved (" + std::to_string(m_parts.index->Size()) + " files)" : "NOT saved: " + indexError);
  Log(answer.ok ? kLogInfo : kLogError, "save (" + why + "): " + answer.said);
  return answer;
}

// True means that a save was tried; how it went is told in the log only.
bool OnAccessDaemon::SaveIfChanged(const std::string& why) {
  if (Changes() == m_savedChanges) return false;
  Save(why);  // said in the log
  return true;
}

CommandAnswer OnAccessDaemon::Report() {
  const OnAccessState counts = m_parts.counts();
  m_parts.service->WriteNow(counts);
  CommandAnswer answer;
  answer.ok = !m_parts.service->StateFailed();
  answer.said = (answer.ok ? "state written to " : "state NOT written to ") + Utf8(m_parts.service->StateFile()) +
                ": " + OnAccessService::StatusText(counts);
  Log(answer.ok ? kLogInfo : kLogError, answer.said);
  return answer;
}

CommandAnswer OnAccessDaemon::HangUp() {
  CommandAnswer answer;
  const rtshost::HostLayout& layout = *m_parts.layout;
  const bool reopened = m_parts.reopenLog ? m_parts.reopenLog() : true;
  std::string said = m_parts.logFile.empty() ? "no log file of its own (the journal)"
                     : reopened
                         ? "log file " + Utf8(m_parts.logFile) + " reopened"
                         : "log file " + Utf8(m_parts.logFile) + " NOT reopened (the plug-in's records are lost)";
  // The settings file, read as at the start (an operator's file may be a link).
  std::string text;
  const platform::Status read = rtshost::ReadText(
      layout.settings, &text, layout.settingsGiven ? platform::FinalLink::kFollow : platform::FinalLink::kRefuse);
  rtshost::HostSettings next;
  std::string error;
  if (!read.IsOk()) {
    error = "cannot read the settings file " + Utf8(layout.settings) + ": " + Utf8(read.Reason());
  } else if (!rtshost::ParseSettings(text, Utf8(layout.settings), &next, &error)) {
    // error names the line
  }
  // A settings file that cannot be read or parsed leaves the running settings as they are and next
  // unused, though the log has already been reopened by then.
  if (!error.empty()) {
    answer.ok = false;
    answer.said = said + "; settings kept: " + error;
    Log(kLogError, "SIGHUP: " + answer.said);
    return answer;
  }
  rtshost::HostSettings& running = m_parts.settings;
  std::vector<uint32_t> changed;
  std::string changedNames;
  // Collects the values that the plug-in can take up while it runs: the ids go to SendChange, the
  // names into the answer. With file_copy_cache and serialize changed, changedNames reads
  // "file_copy_cache, serialize".
  const auto note = [&changed, &changedNames](bool differs, uint32_t id, const char* name) {
    if (!differs) return;
    changed.push_back(id);
    changedNames += std::string(changedNames.empty() ? "" : ", ") + name;
  };
  note(next.fileCopyCache != running.fileCopyCache, RTS_CFG_FILE_COPY_CACHE_ENABLE, "file_copy_cache");
  note(next.writeExceptionTimeCount != running.writeExceptionTimeCount, RTS_CFG_WRITE_EXCEPTION_TIME_COUNT,
       "write_exception_time_count");
  note(next.writeExceptionThreshold != running.writeExceptionThreshold, RTS_CFG_WRITE_EXCEPTION_THRESHOLD,
       "write_exception_threshold");
  note(next.writeExceptionTimeReset != running.writeExceptionTimeReset, RTS_CFG_WRITE_EXCEPTION_TIME_RESET,
       "write_exception_time_reset");
  note(next.serialize != running.serialize, RTS_CFG_CACHE_SERIALIZE_ENABLE, "serialize");
  std::string waiting;
  // These are named but not applied, and running keeps the old value, so each SIGHUP names them
  // again while the file still differs.
  const auto wait = [&waiting](bool differs, const char* name) {
    if (differs) waiting += std::string(waiting.empty() ? "" : ", ") + name;
  };
  wait(next.bucketDepth != running.bucketDepth, "bucket_depth");
  wait(next.scanThresholds != running.scanThresholds, "scan_thresholds");
  wait(next.thresholdMode != running.thresholdMode, "threshold_mode");
  answer.ok = reopened;
  if (changed.empty()) {
    said += "; settings read again, none of those that apply while running changed";
  } else {
    tarnref::Organizer& organizer = m_parts.plugin->Organizer();
    const std::shared_ptr<tarnref::ConfigService> config =
        std::static_pointer_cast<tarnref::ConfigService>(organizer.FindService(tarnref::ConfigService::kId));
    int32_t result = RTS_ERR_UNAVAILABLE;  // no configuration service
    if (config != nullptr) {
      // The new values for all; the plug-in reads the ones the event names.
      rtshost::HostSettings applied = running;
      applied.fileCopyCache = next.fileCopyCache;
      applied.writeExceptionTimeCount = next.writeExceptionTimeCount;
      applied.writeExceptionThreshold = next.writeExceptionThreshold;
      applied.writeExceptionTimeReset = next.writeExceptionTimeReset;
      applied.serialize = next.serialize;
      rtshost::ApplySettings(applied, *config);
      std::lock_guard<std::mutex> gate(*m_parts.eventsGate);
      result = config->SendChange(organizer, changed);
    }
    // On failure running is not touched, so the next SIGHUP finds the same differences and sends
    // them again.
    if (Failed(result)) {
      answer.ok = false;
      said += "; settings " + changedNames + " NOT applied: configuration change 0x40016002 -> " + rtshost::Hex(result);
    } else {
      running.fileCopyCache = next.fileCopyCache;
      running.writeExceptionTimeCount = next.writeExceptionTimeCount;
      running.writeExceptionThreshold = next.writeExceptionThreshold;
      running.writeExceptionTimeReset = next.writeExceptionTimeReset;
      running.serialize = next.serialize;
      // Counts as a change, so the next SaveIfChanged saves even when no record moved.
      ++m_steered;
      said +=
          "; settings applied: " + changedNames + " (configuration change 0x40016002 -> " + rtshost::Hex(result) + ")";
    }
  }
  if (!waiting.empty()) said += "; " + waiting + " changed in the file: applied at the next start only";
  answer.said = said;
  Log(answer.ok ? kLogInfo : kLogWarning, "SIGHUP: " + answer.said);
  return answer;
}

CommandAnswer OnAccessDaemon::Reload() {
  CommandAnswer answer;
  if (m_parts.reload) {
    answer = m_parts.reload();
  } else {
    // ok stays false here, so the refusal is logged as a warning.
    answer.said = "not supported: this host's scan engine has no signature database to reload";
  }
  Log(answer.ok ? kLogInfo : kLogWarning, "reload: " + answer.said);
  return answer;
}

CommandAnswer OnAccessDaemon::Deliver(const rtshost::BetweenPasses& action) {
  const rtshost::HostLayout& layout = *m_parts.layout;
  rtshost::PatternFolder patterns(layout.patterns);
  CommandAnswer answer;
  bool delivered = true;
  {
    std::lock_guard<std::mutex> gate(*m_parts.eventsGate);
    answer.said =
        rtshost::DeliverAction(action, m_parts.plugin->Organizer(), patterns, *m_parts.index, layout.dump, &delivered);
  }
  // Raised whatever the answer, so even a refused action makes the next SaveIfChanged save.
  ++m_steered;
  answer.ok = delivered && !AnsweredFailure(answer.said);
  Log(answer.ok ? kLogInfo : kLogWarning, answer.said);
  return answer;
}

CommandAnswer OnAccessDaemon::Status() {
  CommandAnswer answer;
  // Works on its own copy of the counts and, unlike Report, neither writes the state file nor
  // logs.
  OnAccessState state = m_parts.counts();
  m_parts.service->Stamp(&state);
  answer.ok = true;
  answer.said = OnAccessService::StatusText(state);
  answer.stateJson = StateJson(state);
  return answer;
}

}  // namespace rtsonaccess
