/*
 * Numbers the releases of a signature folder and plans how to deliver them as pattern versions. A
 * release number is the sum of the database versions plus an offset, which is adjusted so that the
 * number rises with an update and falls with a rollback. BeginRelease reads the folder, loads the
 * last release from the state file and hands both, with the version the pattern folder shows, to
 * PlanRelease, which touches no file. FinishRelease saves the planned release, which the next
 * BeginRelease compares with. When the saved number and the pattern folder disagree, the plan is a
 * purge.
 */
#include "rtscache_host/signature_release.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/file.h"
#include "platform/file_io.h"
#include "platform/file_walk.h"
#include "platform/text.h"
#include "rtscache_host/content_hash.h"

namespace rtshost {

namespace {

constexpr char kMagic[8] = {'R', 'T', 'S', 'S', 'R', 'E', 'L', '\0'};
constexpr uint32_t kFormat = 1;

// 47 name bytes and a NUL, then two 4-byte numbers, make 56 bytes with no padding. The reserved
// field is left at zero and is covered by the check like the rest.
struct VersionedRecord {
  char name[kMaxDatabaseNameBytes + 1];  // NUL-terminated
  uint32_t version;
  uint32_t reserved;
};
static_assert(sizeof(VersionedRecord) == 56, "release state layout");
static_assert(offsetof(VersionedRecord, version) == 48, "release state layout");

// The whole state file; the check is a digest of everything before it.
struct ReleaseStateRecord {
  char magic[8];
  uint32_t format;
  uint32_t number;
  int64_t offset;
  uint8_t plainDigest[kDatabaseDigestBytes];
  uint32_t plainFiles;
  uint32_t versionedCount;
  VersionedRecord versioned[kMaxVersionedDatabases];
  uint8_t check[kDigestBytes];
};
static_assert(sizeof(ReleaseStateRecord) == kReleaseStateBytes, "release state layout");
static_assert(offsetof(ReleaseStateRecord, format) == 8, "release state layout");
static_assert(offsetof(ReleaseStateRecord, number) == 12, "release state layout");
static_assert(offsetof(ReleaseStateRecord, offset) == 16, "release state layout");
static_assert(offsetof(ReleaseStateRecord, plainDigest) == 24, "release state layout");
static_assert(offsetof(ReleaseStateRecord, plainFiles) == 56, "release state layout");
static_assert(offsetof(ReleaseStateRecord, versionedCount) == 60, "release state layout");
static_assert(offsetof(ReleaseStateRecord, versioned) == 64, "release state layout");
// 64 bytes of fixed fields and 16 records of 56 bytes put the check at 960. The struct goes to
// disk as it lies in memory, so raising kMaxVersionedDatabases or kMaxDatabaseNameBytes would
// change the file's layout; these asserts stop the build when that happens.
static_assert(offsetof(ReleaseStateRecord, check) == 960, "release state layout");

constexpr char16_t kCrcPrefix[] = u"qxsm$aux.";
constexpr char16_t kVirusPrefix[] = u"zdr$sig.";

std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

std::string Reason(const platform::Status& failure) { return Utf8(failure.Reason()); }

// The hashed range ends where the check begins, so the digest may be written into the very record
// being hashed, as SaveReleaseState does.
void Check(const ReleaseStateRecord& record, uint8_t (&digest)[kDigestBytes]) {
  ContentHash hash;
  hash.Update(reinterpret_cast<const uint8_t*>(&record), offsetof(ReleaseStateRecord, check));
  hash.Final(digest);
}

uint64_t VersionSum(const DatabaseContent& content) {
  uint64_t sum = 0;
  for (const VersionedDatabase& database : content.versioned) sum += database.version;
  return sum;
}

const VersionedDatabase* Find(const DatabaseContent& content, const std::string& name) {
  for (const VersionedDatabase& database : content.versioned) {
    if (database.name == name) return &database;
  }
  return nullptr;
}

// What differs from before, in words; *wentDown when a version is lower than it was.
std::string Changes(const DatabaseContent& before, const DatabaseContent& now, bool* wentDown) {
  // An empty result means no change, and PlanRelease decides by that, so whatever must raise the
  // number has to add a part here. For bytecode 335 -> 334 with daily 100 -> 101 the flag is set
  // although the sum is the same.
  std::string what;
  const auto add = [&what](const std::string& part) { what += (what.empty() ? "" : ", ") + part; };
  *wentDown = false;
  for (const VersionedDatabase& database : now.versioned) {
    const VersionedDatabase* old = Find(before, database.name);
    if (old == nullptr) {
      add(database.name + " " + std::to_string(database.version) + " added");
    } else if (old->version != database.version) {
      add(database.name + " " + std::to_string(old->version) + " -> " + std::to_string(database.version));
      if (database.version < old->version) *wentDown = true;
    }
  }
  // A removed database adds a part but does not set *wentDown: its loss is delivered as an update,
  // not a rollback.
  for (const VersionedDatabase& database : before.versioned) {
    if (Find(now, database.name) == nullptr) add(database.name + " " + std::to_string(database.version) + " removed");
  }
  if (before.plainFiles != now.plainFiles || before.plainDigest != now.plainDigest) {
    add("plain signature files changed (" + std::to_string(before.plainFiles) + " -> " +
        std::to_string(now.plainFiles) + " files)");
  }
  return what;
}

bool Fits(int64_t value) { return value >= 1 && value <= static_cast<int64_t>(UINT32_MAX); }

}  // namespace

const char* ReleaseDeliveryName(ReleaseDelivery delivery) {
  switch (delivery) {
    case ReleaseDelivery::kNothing:
      return "nothing";
    case ReleaseDelivery::kUpdate:
      return "update";
    case ReleaseDelivery::kRollback:
      return "rollback";
    case ReleaseDelivery::kPurge:
      return "purge";
  }
  return "?";
}

bool PlanRelease(const std::optional<SignatureRelease>& previous, std::optional<uint32_t> patternVersion,
                 const DatabaseContent& now, ReleasePlan* plan, std::string* error) {
  *plan = ReleasePlan();
  if (now.Empty()) {
    *error = "the database folder holds no signature file";
    return false;
  }
  const int64_t sum = static_cast<int64_t>(VersionSum(now));
  plan->release.content = now;
  if (!previous) {
    // A folder of plain files alone starts at release 1.
    plan->release.offset = now.plainFiles != 0 ? 1 : 0;
    plan->what = "no release delivered before";
  } else {
    plan->previousNumber = previous->number;
    bool wentDown = false;
    plan->what = Changes(previous->content, now, &wentDown);
    const bool plainChanged =
        previous->content.plainFiles != now.plainFiles || previous->content.plainDigest != now.plainDigest;
    const int64_t before = previous->number;
    // With main 62, daily 100 and offset 1 the release was 163. Daily at 101 and changed plain
    // files give 163 + 1 + 1 = 165.
    int64_t number = sum + previous->offset + (plainChanged ? 1 : 0);
    if (wentDown) {
      // A rollback must end below the old number even if the sum rose: from versions 60 and 40 at
      // release 100 to 70 and 39, the sum is 109, the number min(109, 99) = 99 and the offset -10.
      number = std::min(number, before - 1);
    } else if (!plan->what.empty()) {
      // A change must raise the number even if the sum fell: daily 100 and bytecode 335 at release
      // 435, with bytecode removed, sum to 100, so the number becomes 436 and the offset 336.
      number = std::max(number, before + 1);
    } else {
      number = before;
    }
    if (wentDown && number < 1) {
      // Nothing below 1 to go to: purge instead, numbers starting again above the sum.
      number = sum + (now.plainFiles != 0 ? 1 : 0);
      plan->delivery = ReleaseDelivery::kPurge;
    }
    // Keeps sum + offset equal to the number chosen, which lets the next plan start from the sum
    // again.
    plan->release.offset = number - sum;
    if (plan->delivery != ReleaseDelivery::kPurge) {
      plan->delivery = wentDown             ? ReleaseDelivery::kRollback
                       : plan->what.empty() ? ReleaseDelivery::kNothing
                                            : ReleaseDelivery::kUpdate;
    }
  }
  const int64_t number = sum + plan->release.offset;
  if (!Fits(number)) {
    *error = "the signature release " + std::to_string(number) + " does not fit a pattern version";
    return false;
  }
  plan->release.number = static_cast<uint32_t>(number);
  if (!previous) {
    plan->delivery = ReleaseDelivery::kPurge;
  } else if (!patternVersion || *patternVersion != previous->number) {
    // Whatever the pattern folder says was not delivered from the state kept here.
    plan->delivery = ReleaseDelivery::kPurge;
    // The number itself is left alone: with release 163 recorded, the pattern folder at 160 and no
    // change in the databases, 163 is delivered again after a purge.
    plan->what += std::string(plan->what.empty() ? "" : "; ") + "the pattern folder is not at release " +
                  std::to_string(previous->number);
  }
  switch (plan->delivery) {
    case ReleaseDelivery::kNothing:
      break;
    case ReleaseDelivery::kRollback:
      plan->versions.push_back(plan->release.number);
      break;
    case ReleaseDelivery::kPurge:
      plan->purgeFirst = true;
      plan->versions.push_back(plan->release.number);
      break;
    case ReleaseDelivery::kUpdate: {
      const uint32_t passed = plan->release.number - previous->number;
      if (passed > kMaxReleaseEvents) {
        // One purge and the last number stand in for the single steps. The delivery stays kUpdate,
        // so a caller must go by purgeFirst to learn of the purge.
        plan->purgeFirst = true;
        plan->versions.push_back(plan->release.number);
      } else {
        for (uint32_t v = previous->number + 1; v <= plan->release.number; ++v) plan->versions.push_back(v);
      }
      break;
    }
  }
  return true;
}

// A missing file gives no release and an empty *problem, as on a first run; other failures fill
// *problem. BeginRelease plans both as having no previous release, which leads to a purge.
std::optional<SignatureRelease> LoadReleaseState(const std::u16string& file, std::string* problem) {
  problem->clear();
  platform::FileBytes bytes;
  const platform::Status read = platform::ReadWholeFile(file, &bytes);
  if (!read.IsOk()) {
    if (read.Code() != platform::StatusCode::kNotFound) *problem = "cannot read " + Utf8(file) + ": " + Reason(read);
    return std::nullopt;
  }
  ReleaseStateRecord record{};
  if (bytes.size != sizeof(record)) {
    *problem = Utf8(file) + " is " + std::to_string(bytes.size) + " bytes, not a release state";
    return std::nullopt;
  }
  std::memcpy(&record, bytes.data.get(), sizeof(record));
  uint8_t check[kDigestBytes];
  Check(record, check);
  if (std::memcmp(record.magic, kMagic, sizeof(kMagic)) != 0 || record.format != kFormat) {
    *problem = Utf8(file) + " is not a release state of this version";
    return std::nullopt;
  }
  if (std::memcmp(check, record.check, sizeof(check)) != 0) {
    *problem = Utf8(file) + " is damaged (its digest does not match)";
    return std::nullopt;
  }
  // A matching digest shows that the bytes are as written, not that the fields are in range:
  // versionedCount bounds the loop over a 16-entry array, and release numbers start at 1.
  if (record.versionedCount > kMaxVersionedDatabases || record.number == 0) {
    *problem = Utf8(file) + " is damaged (its fields are out of range)";
    return std::nullopt;
  }
  SignatureRelease release;
  release.number = record.number;
  release.offset = record.offset;
  std::memcpy(release.content.plainDigest.data(), record.plainDigest, kDatabaseDigestBytes);
  release.content.plainFiles = record.plainFiles;
  for (uint32_t i = 0; i < record.versionedCount; ++i) {
    const VersionedRecord& versioned = record.versioned[i];
    if (std::memchr(versioned.name, '\0', sizeof(versioned.name)) == nullptr) {
      *problem = Utf8(file) + " is damaged (a database name is not terminated)";
      return std::nullopt;
    }
    VersionedDatabase database;
    database.name = versioned.name;
    database.version = versioned.version;
    release.content.versioned.push_back(database);
  }
  // The signature counts, file names and plainBytes are not in the state and stay zero or empty,
  // so DigestOfJudgementBasis of this content need not match one taken from the folder.
  return release;
}

bool SaveReleaseState(const std::u16string& file, const SignatureRelease& release, std::string* error) {
  if (release.content.versioned.size() > kMaxVersionedDatabases) {
    *error = "too many versioned databases to record in " + Utf8(file);
    return false;
  }
  // The zeroing matters: it supplies each name's NUL, as just the name's own bytes are copied
  // below, and it gives unused records fixed bytes for the digest.
  ReleaseStateRecord record{};
  std::memcpy(record.magic, kMagic, sizeof(kMagic));
  record.format = kFormat;
  record.number = release.number;
  record.offset = release.offset;
  std::memcpy(record.plainDigest, release.content.plainDigest.data(), kDatabaseDigestBytes);
  record.plainFiles = release.content.plainFiles;
  record.versionedCount = static_cast<uint32_t>(release.content.versioned.size());
  for (size_t i = 0; i < release.content.versioned.size(); ++i) {
    const VersionedDatabase& database = release.content.versioned[i];
    if (database.name.size() > kMaxDatabaseNameBytes) {
      *error = "the database name " + database.name + " is too long to record in " + Utf8(file);
      return false;
    }
    std::memcpy(record.versioned[i].name, database.name.data(), database.name.size());
    record.versioned[i].version = database.version;
  }
  Check(record, record.check);
  // A name of the writer's own beside the file, for the owner only, renamed over it.
  const platform::Status written =
      platform::WriteWholeFile(file, &record, sizeof(record), platform::FileWriteOptions());
  if (!written.IsOk()) {
    *error = "cannot write " + Utf8(file) + ": " + Reason(written);
    return false;
  }
  return true;
}

bool SetPatternVersion(PatternFolder& patterns, uint32_t version, std::string* error) {
  std::u16string name;
  uint32_t current = 0;
  const bool hasPattern = patterns.Current(&name, &current);
  // Besides sparing a write, this keeps the steps below from writing and then deleting one and the
  // same file when the name would not change.
  if (hasPattern && current == version) return true;
  const bool crc = hasPattern && name.compare(0, std::char_traits<char16_t>::length(kCrcPrefix), kCrcPrefix) == 0;
  const std::u16string nextPath = patterns.Folder() + platform::PathSeparator() + (crc ? kCrcPrefix : kVirusPrefix) +
                                  platform::Utf8ToUtf16(std::to_string(version));
  const std::string content = "signature release " + std::to_string(version) + "\n";
  platform::FileWriteOptions options;
  options.flushToDisk = false;
  const platform::Status written = platform::WriteWholeFile(nextPath, content.data(), content.size(), options);
  if (!written.IsOk()) {
    *error = "cannot write " + Utf8(nextPath) + ": " + Reason(written);
    return false;
  }
  // The old file goes after the new one is written, so a failed write leaves the folder at its old
  // version.
  if (hasPattern) {
    const std::u16string oldPath = patterns.Folder() + platform::PathSeparator() + name;
    const platform::Status removed = platform::DeleteFile(oldPath);
    if (!removed.IsOk()) {
      *error = "cannot remove " + Utf8(oldPath) + ": " + Reason(removed);
      // Two versions in the folder would leave the current one unclear: the new one goes.
      platform::DeleteFile(nextPath).IgnoreError();
      return false;
    }
  }
  return true;
}

bool BeginRelease(const std::u16string& databaseFolder, const std::u16string& stateFile, const PatternFolder& patterns,
                  ReleasePlan* plan, std::string* error) {
  DatabaseContent content;
  if (!ReadDatabaseContent(databaseFolder, &content, error)) return false;
  std::string problem;
  const std::optional<SignatureRelease> previous = LoadReleaseState(stateFile, &problem);
  std::u16string name;
  uint32_t version = 0;
  std::optional<uint32_t> patternVersion;
  if (patterns.Current(&name, &version)) patternVersion = version;
  if (!PlanRelease(previous, patternVersion, content, plan, error)) {
    *error += " (" + Utf8(databaseFolder) + ")";
    return false;
  }
  if (!problem.empty()) plan->what = problem + "; " + plan->what;
  return true;
}

// The state file is not consulted: passing no previous release makes PlanRelease choose a purge
// and number the release from the sum, plus 1 when there are plain files.
bool BeginReleaseAnew(const std::u16string& databaseFolder, const PatternFolder& patterns, ReleasePlan* plan,
                      std::string* error) {
  DatabaseContent content;
  if (!ReadDatabaseContent(databaseFolder, &content, error)) return false;
  std::u16string name;
  uint32_t version = 0;
  std::optional<uint32_t> patternVersion;
  if (patterns.Current(&name, &version)) patternVersion = version;
  if (!PlanRelease(std::nullopt, patternVersion, content, plan, error)) {
    *error += " (" + Utf8(databaseFolder) + ")";
    return false;
  }
  plan->what = "the verdicts of the signatures loaded before do not count";
  return true;
}

// Belongs after the delivery of the plan's versions. If a delivery from 163 to 165 stops at 164,
// the state still says 163, the next BeginRelease finds the pattern folder elsewhere, and the plan
// becomes a purge.
bool FinishRelease(const std::u16string& stateFile, const ReleasePlan& plan, std::string* error) {
  return SaveReleaseState(stateFile, plan.release, error);
}

}  // namespace rtshost
