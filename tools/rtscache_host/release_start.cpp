/*
 * Brings the plug-in's cache into line with the signature release that the ClamAV engine judges
 * by. StartRelease works in two steps: Read finds the release and plans what to deliver, and
 * Deliver, which must come after it, waits for the engine and sends the purge or the pattern
 * updates. m_state carries the outcome of the first step to the second, and an unknown release
 * ends in a purge. The release is recorded as finished after its events went out, not before.
 */
#include "rtscache_host/release_start.h"

#include <clamav.h>

#include "platform/file_walk.h"
#include "platform/text.h"
#include "rtscache_host/host_actions.h"
#include "rtscache_host/plugin_calls.h"

namespace rtshost {

// Two names in the same work folder keep the state of a run with standIn apart from that of a run
// without it, so neither is compared with the other's release.
std::u16string ReleaseStateFile(const HostLayout& layout, bool standIn) {
  return JoinPath(layout.work, standIn ? kStandInReleaseStateName : kReleaseStateName);
}

std::u16string ReleaseFolder(const ClamavSettings& settings) { return platform::Utf8ToUtf16(settings.database); }

namespace {

std::string LimitText(const char* name, const std::optional<uint64_t>& value) {
  // An unset limit is written as "default", which keeps it distinct from a limit explicitly set to
  // 0.
  return std::string("; ") + name + " " + (value ? std::to_string(*value) : std::string("default"));
}

}  // namespace

std::optional<JudgementStamp> StampJudgements(const DatabaseContent& content, const ClamavSettings& settings) {
  // The scan options are the engine's own and fixed; "options 1" names them, so that
  // other options in a later build are another basis.
  const std::string engine =
      std::string("libclamav ") + cl_retver() + "; options 1; database " + settings.database +
      LimitText("max-filesize", settings.maxFileSize) + LimitText("max-scansize", settings.maxScanSize) +
      LimitText("max-recursion", settings.maxRecursion) + LimitText("max-files", settings.maxFiles) +
      LimitText("max-scantime", settings.maxScanTimeMs);
  // The whole text is part of the basis beside the content, so another library version, database
  // path or limit counts as another basis, and so would a mere rewording of the text.
  return DigestOfJudgementBasis(content, engine);
}

bool DeliverRelease(const ReleasePlan& plan, tarnref::Organizer& organizer, PatternFolder& patterns,
                    std::vector<std::string>* lines, std::string* error) {
  if (plan.purgeFirst) lines->push_back("purge: " + DeliverWatchedEvent(organizer, kEventPurge));
  for (const uint32_t version : plan.versions) {
    std::u16string name;
    uint32_t before = 0;
    // Read anew for each version, and before the folder is changed: versions 1001 and 1002 on a
    // folder at 1000 are reported as 1000 -> 1001 and 1001 -> 1002.
    const bool hadOne = patterns.Current(&name, &before);
    // The folder is moved before the event goes out, so that the new version is already there when
    // the update is handled. If it cannot be moved, a purge replaces the update and the remaining
    // versions are dropped.
    if (!SetPatternVersion(patterns, version, error)) {
      lines->push_back("release " + std::to_string(version) +
                       " not announced, purge instead: " + DeliverWatchedEvent(organizer, kEventPurge));
      return false;
    }
    // A purge's version starts the numbers again (the stand-in's folder began at 1000).
    const char* what = plan.delivery == ReleaseDelivery::kPurge ? "pattern version "
                       : hadOne && version < before             ? "pattern rollback "
                                                                : "pattern update ";
    lines->push_back(what + (hadOne ? std::to_string(before) + " -> " : std::string("to ")) + std::to_string(version) +
                     ": " + DeliverWatchedEvent(organizer, kEventPatternUpdate));
  }
  return true;
}

void StartRelease::Read(const EngineStart& engine, const HostLayout& layout) {
  if (!engine.IsClamav()) return;
  m_folder = ReleaseFolder(engine.Settings());
  m_stateFile = ReleaseStateFile(layout, !engine.StandInFor().empty());
  platform::FileInfo info;
  // A database path that names a single file has no release to plan, so the state becomes unknown
  // and Deliver will purge. A path whose information cannot be read goes on to BeginRelease.
  if (platform::GetFileInfo(m_folder, &info).IsOk() && info.kind == platform::EntryKind::kFile) {
    m_state = State::kUnknown;
    m_singleFile = true;
    m_problem = "the releases of one signature file are not followed (name its folder with -d for that)";
    return;
  }
  const PatternFolder patterns(layout.patterns);
  std::string error;
  if (BeginRelease(m_folder, m_stateFile, patterns, &m_plan, &error)) {
    m_state = State::kPlanned;
    m_stamp = StampJudgements(m_plan.release.content, engine.Settings());
  } else {
    m_state = State::kUnknown;
    m_problem = "the signature release is not known: " + error;
  }
}

void StartRelease::Deliver(const EngineSlot& slot, tarnref::Organizer& organizer, const HostLayout& layout,
                           const char* program, std::ostream& out, std::ostream& err) {
  if (m_state == State::kNone) return;
  // An unchanged release has no events to send, so this returns without waiting for the engine to
  // load.
  if (m_state == State::kPlanned && m_plan.delivery == ReleaseDelivery::kNothing) {
    out << "  signature release " << m_plan.release.number << ", as in the last run\n";
    m_delivered = true;
    return;
  }
  // The events wait for the engine: a database that does not load delivers nothing.
  std::string loadError;
  if (!slot.Wait(&loadError)) {
    err << program << ": the signature database did not load, nothing delivered to the cache: " << loadError << "\n";
    return;
  }
  PatternFolder patterns(layout.patterns);
  std::vector<std::string> lines;
  std::string error;
  if (m_state == State::kUnknown) {
    // Verdicts of signatures nobody can name: none may stand.
    err << program << ": " << m_problem << "; the cache is purged\n";
    out << "  purge: " << DeliverWatchedEvent(organizer, kEventPurge) << "\n";
    // m_delivered is left alone and no state is recorded, since there is no release to name.
    return;
  }
  out << "  signature release " << m_plan.release.number << " (" << ReleaseDeliveryName(m_plan.delivery) << ": "
      << platform::ShownNameUtf8(platform::Utf8ToUtf16(m_plan.what)) << ")\n";
  const bool delivered = DeliverRelease(m_plan, organizer, patterns, &lines, &error);
  for (const std::string& line : lines) out << "    " << line << "\n";
  // DeliverRelease has already purged in place of the version it could not set. Returning here
  // leaves the release unrecorded, so it is not taken for delivered at the next start.
  if (!delivered) {
    err << program << ": " << error << "\n";
    return;
  }
  m_delivered = true;
  // Unrecorded, the next start finds the pattern folder unlike the state and purges.
  if (!FinishRelease(m_stateFile, m_plan, &error)) err << program << ": " << error << "\n";
  out.flush();
}

}  // namespace rtshost
