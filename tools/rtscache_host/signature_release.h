// The engine's signature release as the plug-in's pattern version, and what the plug-in
// must be told when the release differs from the one it knows.
//
// The release number R = the sum of the header versions of the folder's versioned
// databases (main + daily + bytecode + ...) + an offset the host keeps. While only
// versions rise (the usual case: daily, by one a release), R rises by as much, the
// offset staying as it was: one daily release is one pattern release. Every other
// change to what libclamav loads also raises R, by one at least, through the offset:
// plain signature files changed (any byte, an added, removed or renamed file: the
// digest covers names, and an extension changes what a file means), a database added
// or removed. A version that goes down (any one of them, whatever the others do) is a
// rollback: R goes below the previous one, and the plug-in purges.
//
// The host keeps the last release delivered in its working folder (a state file of
// kReleaseStateBytes). At start, and after each database change, before the engine
// loads the folder:
//
//   ReleasePlan plan;
//   if (!BeginRelease(databaseFolder, stateFile, patterns, &plan, &error)) -> report; keep the old engine
//   if (plan.purgeFirst) deliver the purge event (0x5002d000)
//   for (uint32_t version : plan.versions) {
//     SetPatternVersion(patterns, version, &error); deliver the pattern-update event (0x5002d002)
//   }
//   FinishRelease(stateFile, plan, &error)   // only once every event was delivered
//
// A crash anywhere in between leaves the pattern folder's version unlike the state's
// release, and the next start purges. When the state file is missing or damaged, or the
// pattern folder was moved by something else (--pattern-update of the hash engine), the
// plug-in's records were made under signatures nobody can name: the plan purges first.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rtscache_host/pattern_folder.h"
#include "rtscache_host/signature_database.h"

namespace rtshost {

// Above this many releases in one change (a host stopped for weeks), or for an added
// database whose version counts in full, the events stepping through each one would
// exceed any threshold table's allowance anyway: the plan purges and announces once.
constexpr uint32_t kMaxReleaseEvents = 16;

struct SignatureRelease {
  uint32_t number = 0;  // the pattern version the core scan manager reports
  int64_t offset = 0;   // number minus the sum of the versions
  DatabaseContent content;
};

enum class ReleaseDelivery {
  kNothing,   // the plug-in knows this release
  kUpdate,    // new signatures: one pattern-update event per release passed
  kRollback,  // a version went down: the number goes down, the plug-in purges
  kPurge,     // the previous release is unknown: purge, then announce the release
};
const char* ReleaseDeliveryName(ReleaseDelivery delivery);

struct ReleasePlan {
  ReleaseDelivery delivery = ReleaseDelivery::kNothing;
  SignatureRelease release;        // to record once delivered
  uint32_t previousNumber = 0;     // 0 when unknown
  bool purgeFirst = false;         // deliver the purge event before the first version
  std::vector<uint32_t> versions;  // set the pattern folder to each, then one pattern-update event
  std::string what;                // what changed, for the log
};

// The plan from the previous release delivered (none: unknown), the pattern folder's
// version now (none: no pattern file) and the folder's content now. False with *error
// for a folder that holds no signature file or a number beyond 32 bits.
bool PlanRelease(const std::optional<SignatureRelease>& previous, std::optional<uint32_t> patternVersion,
                 const DatabaseContent& now, ReleasePlan* plan, std::string* error);

// The state file: read by opening it (no link followed) and checking it is a regular
// file of the right size, magic and check digest; written new under a name of its own,
// for the owner only, and renamed into place. Load: nullopt with *problem empty when
// there is none, with *problem saying why when it is damaged.
constexpr size_t kReleaseStateBytes = 976;
std::optional<SignatureRelease> LoadReleaseState(const std::u16string& file, std::string* problem);
bool SaveReleaseState(const std::u16string& file, const SignatureRelease& release, std::string* error);

// Replaces the pattern folder's pattern file by one of the same kind at `version`.
bool SetPatternVersion(PatternFolder& patterns, uint32_t version, std::string* error);

// ReadDatabaseContent, LoadReleaseState, the pattern folder's version and PlanRelease.
// A damaged state file is no error (the plan purges); plan->what says it was damaged.
bool BeginRelease(const std::u16string& databaseFolder, const std::u16string& stateFile, const PatternFolder& patterns,
                  ReleasePlan* plan, std::string* error);
// For a database that takes the place of one whose verdicts are not its own (the
// system's, replacing the shipped test signatures): the release delivered before is
// not this folder's, so the plan purges, then announces the release.
bool BeginReleaseAnew(const std::u16string& databaseFolder, const PatternFolder& patterns, ReleasePlan* plan,
                      std::string* error);
bool FinishRelease(const std::u16string& stateFile, const ReleasePlan& plan, std::string* error);

}  // namespace rtshost
