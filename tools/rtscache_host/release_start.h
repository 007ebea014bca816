// The libclamav database's signature release delivered to the plug-in as its pattern
// version (signature_release.h): at a host's start, and by rtscache-onaccess after a
// reload. The stand-in engine has no release: its pattern folder moves only by
// --pattern-update and --rollback.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "rtscache_host/change_index.h"
#include "rtscache_host/engine_options.h"
#include "rtscache_host/engine_slot.h"
#include "rtscache_host/host_layout.h"
#include "rtscache_host/pattern_folder.h"
#include "rtscache_host/signature_release.h"

namespace tarnref {
class Organizer;
}

namespace rtshost {

// The file in the working folder that keeps the last release delivered.
constexpr char16_t kReleaseStateName[] = u"signature-release.dat";
// The same for the shipped test signatures while they stand in for libclamav's empty
// folder. Kept apart so that a start on the system's database never takes verdicts of
// the test signatures for those of a release it follows: it finds no release of its
// own recorded, and purges.
constexpr char16_t kStandInReleaseStateName[] = u"signature-release-shipped.dat";

// The state file of the database the engine loads.
std::u16string ReleaseStateFile(const HostLayout& layout, bool standIn);

// The database folder whose releases are followed: the one libclamav loads, in the
// UTF-16 form of the platform layer.
std::u16string ReleaseFolder(const ClamavSettings& settings);

// The stamp of judgements made by libclamav with these settings on a database of this
// content (change_index.h); none when it cannot be made.
std::optional<JudgementStamp> StampJudgements(const DatabaseContent& content, const ClamavSettings& settings);

// Delivers the plan's events: the purge first when it asks, then for each version the
// pattern folder set to it and one pattern-update event, one line each in *lines. A
// step that fails delivers the purge instead, so that no verdict of the old signatures
// outlives them: false with *error.
bool DeliverRelease(const ReleasePlan& plan, tarnref::Organizer& organizer, PatternFolder& patterns,
                    std::vector<std::string>* lines, std::string* error);

// At start: Read before the engine loads the database, Deliver before the first request
// is answered.
class StartRelease {
 public:
  // Reads the release of the database the engine is about to load; nothing for the
  // stand-in.
  void Read(const EngineStart& engine, const HostLayout& layout);
  // When the release differs from the one delivered last: waits for the engine's load,
  // then delivers the events and records the release. A database that did not load
  // delivers nothing (the plug-in keeps the verdicts of the release it knows; no scan
  // is recorded clean without an engine). A database whose release cannot be read, or
  // one signature file rather than a folder, is purged once loaded: its signatures
  // cannot be named. What was done goes to out, what failed to err.
  void Deliver(const EngineSlot& slot, tarnref::Organizer& organizer, const HostLayout& layout, const char* program,
               std::ostream& out, std::ostream& err);
  // A database folder of libclamav's, which a reload may watch (not the stand-in, not
  // one signature file).
  bool Watchable() const { return m_state != State::kNone && !m_singleFile; }
  // After Deliver: the stamp of the engine's judgements when the plug-in follows the
  // database's release (as in the last run, or delivered); none otherwise.
  std::optional<JudgementStamp> Stamp() const { return m_delivered ? m_stamp : std::nullopt; }

 private:
  enum class State { kNone, kPlanned, kUnknown };
  State m_state = State::kNone;
  std::u16string m_folder;
  std::u16string m_stateFile;
  bool m_singleFile = false;
  ReleasePlan m_plan;
  std::string m_problem;  // why the release is not known (kUnknown)
  std::optional<JudgementStamp> m_stamp;
  bool m_delivered = false;
};

}  // namespace rtshost
