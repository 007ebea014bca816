/*
 * Watches the signature database folder from a thread of its own and swaps in a newly compiled
 * engine when the files change or a reload is asked for. A stamp of the folder shows a change; the
 * thread waits for the files to come to rest, plans the release, loads the engine, replaces the
 * one in the slot and waits for the old one's scans to be recorded before it delivers the release.
 * While a system database is awaited, its folder is checked first and, once it holds signatures,
 * takes the place of the shipped one. The mutex guards the flags and counters; folder, settings
 * and stamps are the thread's own once it runs.
 */
#include "rtscache_onaccess/database_reload.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>

#include "platform/text.h"
#include "rtscache_host/change_index.h"
#include "rtscache_host/pattern_folder.h"
#include "rtscache_host/release_start.h"
#include "rtscache_host/signature_database.h"
#include "rtscache_host/signature_release.h"

namespace rtsonaccess {

namespace {

std::string Shown(const std::string& text) { return platform::ShownNameUtf8(platform::Utf8ToUtf16(text)); }

}  // namespace

// Taken before and after a pause, two stamps tell whether the folder is at rest; compared with the
// stored one, a stamp tells whether it changed. When the folder cannot be listed, the stamp stays
// empty with listed unset.
DatabaseStamp StampDatabase(const std::u16string& folder) {
  DatabaseStamp stamp;
  const int64_t now = platform::FileTimeNowNs();
  std::vector<platform::FolderEntry> entries;
  if (!platform::ListFolder(folder, &entries).IsOk()) return stamp;
  stamp.listed = true;
  for (const platform::FolderEntry& entry : entries) {
    std::string name;
    // A name that cannot be turned into bytes is kept in the stamp, since its kind is not known.
    if (platform::Utf16ToBytesLossless(entry.name.data(), entry.name.size(), &name) &&
        rtshost::KindOfDatabaseFile(name) == rtshost::DatabaseFileKind::kNone) {
      continue;  // not loaded by libclamav: freshclam's own files
    }
    platform::FileInfo info;
    platform::FileToken token;
    // One that cannot be examined stays in with an empty token: its coming back shows.
    if (!platform::GetFileInfo(folder + platform::PathSeparator() + entry.name, &info, &token).IsOk()) {
      token = platform::FileToken();
    }
    if (!rtshost::SettledBefore(token, now)) stamp.settled = false;
    stamp.files.emplace_back(entry.name, token);
  }
  // A folder is listed in no fixed order; unsorted, the same files could look like a change.
  std::sort(stamp.files.begin(), stamp.files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return stamp;
}

DatabaseReload::DatabaseReload(rtshost::ClamavSettings settings, const rtshost::HostLayout& layout)
    : m_settings(std::move(settings)),
      m_folder(rtshost::ReleaseFolder(m_settings)),
      m_stateFile(rtshost::ReleaseStateFile(layout, false)),
      m_work(layout.work),
      m_patterns(layout.patterns),
      m_stamp(StampDatabase(m_folder)) {}

DatabaseReload::~DatabaseReload() { Stop(); }

// Must come before Start, because the thread reads these members without a lock. The shipped
// signatures get a state file of their own, apart from the one used after the system's database is
// adopted.
void DatabaseReload::FollowSystemDatabase(const std::string& folder) {
  if (m_thread.joinable() || folder.empty()) return;
  m_system = platform::Utf8ToUtf16(folder);
  m_stateFile = rtshost::JoinPath(m_work, rtshost::kStandInReleaseStateName);
  // Unlisted: the first check looks, whatever the folder holds by then.
  m_systemStamp = DatabaseStamp();
}

// The slot, the organizer and the gate are kept as plain pointers, so they must outlive the
// thread, which ends in Stop.
void DatabaseReload::Start(rtshost::EngineSlot* slot, tarnref::Organizer* organizer,
                           std::function<void(const std::string&)> tell, std::mutex* eventsGate) {
  if (m_thread.joinable()) return;
  m_slot = slot;
  m_organizer = organizer;
  m_eventsGate = eventsGate;
  m_tell = std::move(tell);
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_started = true;
  }
  m_thread = std::thread([this] { Run(); });
}

// Only leaves a note for the thread and returns before anything is loaded. Requests made before
// the thread picks up the note share one reload.
bool DatabaseReload::RequestReload() {
  std::lock_guard<std::mutex> guard(m_mutex);
  if (!m_started || m_stopping) return false;
  m_asked = true;
  m_wake.notify_all();
  return true;
}

// The flag is set under the mutex, so a wait about to begin cannot miss it. The join comes after
// the lock is released, since the thread needs the mutex to leave its wait.
void DatabaseReload::Stop() {
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    m_stopping = true;
    m_wake.notify_all();
  }
  if (m_thread.joinable()) m_thread.join();
}

uint64_t DatabaseReload::Reloads() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_reloads;
}

uint64_t DatabaseReload::Failures() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_failures;
}

uint64_t DatabaseReload::ShippedReplaced() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  return m_shippedReplaced;
}

// Counts on the caller holding exactly one reference and having replaced the engine in the slot.
// The parameter is a reference for that reason: a copy would keep the count at 2 or more, and the
// loop would end only on Stop.
bool DatabaseReload::AwaitResultsOf(const std::shared_ptr<const rtshost::Engine>& engine) {
  if (!engine) return true;
  // Nobody can take a new hold: the slot holds the new engine already; the caller's
  // hold is the one left.
  std::unique_lock<std::mutex> lock(m_mutex);
  while (engine.use_count() > 1) {
    // Dropping a reference signals nobody, so the count is looked at every 2 ms; the wait itself
    // ends early only for Stop.
    if (m_wake.wait_for(lock, std::chrono::milliseconds(2), [this] { return m_stopping; })) return false;
  }
  // The last holder's release of its count was ordered after its record.
  std::atomic_thread_fence(std::memory_order_acquire);
  return true;
}

// Gives a tail for a longer line, such as "; reloaded 1 time, now release 7 with 100 signatures; 2
// reloads failed", and nothing when neither has happened.
std::string DatabaseReload::Summary() const {
  std::lock_guard<std::mutex> guard(m_mutex);
  std::string text;
  if (m_reloads != 0) {
    text += "; reloaded " + std::to_string(m_reloads) + (m_reloads == 1 ? " time" : " times") + ", now release " +
            std::to_string(m_release) + " with " + std::to_string(m_signatures) + " signatures";
  }
  if (m_failures != 0) {
    text += "; " + std::to_string(m_failures) + (m_failures == 1 ? " reload" : " reloads") + " failed";
  }
  return text;
}

void DatabaseReload::Tell(const std::string& line) const {
  if (m_tell) m_tell(line);
}

void DatabaseReload::Run() {
  std::unique_lock<std::mutex> lock(m_mutex);
  for (;;) {
    m_wake.wait_for(lock, std::chrono::milliseconds(kCheckMs), [this] { return m_stopping || m_asked; });
    if (m_stopping) return;
    const bool asked = m_asked;
    // Cleared before the work, so a request made during a reload leads to another one.
    m_asked = false;
    // Loading can take long; with the mutex released, Stop, RequestReload and the counters do not
    // wait for it.
    lock.unlock();
    // An attempt to adopt also uses up the request. After a failed one m_system stays set, so a
    // later change or request tries again.
    if (!m_system.empty() && SystemDatabaseArrived(asked)) {
      WaitForRest(m_system);
      AdoptSystemDatabase();
      lock.lock();
      continue;
    }
    bool reload = asked;
    // An unsettled stamp may hide a later write, so the folder is looked at again even when the
    // stamps are equal. If the release proves the same, Reload returns without a word.
    if (!reload && (!m_stamp.settled || StampDatabase(m_folder) != m_stamp)) {
      WaitForRest(m_folder);
      reload = true;
    }
    lock.lock();
    // WaitForRest also returns on Stop, and no load should begin after that.
    if (m_stopping) return;
    if (!reload) continue;
    lock.unlock();
    m_stamp = Reload(asked);
    lock.lock();
  }
}

// The folder is at rest when two stamps taken kSettleMs apart are equal. After ten tries the
// caller goes on anyway, so a folder written to all the time cannot hold up the thread for good.
void DatabaseReload::WaitForRest(const std::u16string& folder) {
  DatabaseStamp previous = StampDatabase(folder);
  for (int tries = 0; tries < 10; ++tries) {
    {
      std::unique_lock<std::mutex> lock(m_mutex);
      if (m_wake.wait_for(lock, std::chrono::milliseconds(kSettleMs), [this] { return m_stopping; })) break;
    }
    DatabaseStamp now = StampDatabase(folder);
    if (now == previous) break;
    previous = std::move(now);
  }
}

bool DatabaseReload::SystemDatabaseArrived(bool asked) {
  DatabaseStamp stamp = StampDatabase(m_system);
  if (!asked && m_systemStamp.settled && stamp == m_systemStamp) return false;
  // Stored even when no signature is found, so an unchanged, settled folder is not counted again
  // at each check.
  m_systemStamp = std::move(stamp);
  // As at the start: a folder whose files hold no signature is no database yet.
  return !m_systemStamp.files.empty() && rtshost::ClamavCountSignatures(platform::Utf16ToUtf8(m_system)) != 0;
}

// Up to the Replace, a failure leaves the shipped engine and all members as they were. After it
// there is no way back: the system's folder is the one watched, even when delivery fails.
void DatabaseReload::AdoptSystemDatabase() {
  // Before the folder is read: a change made while it is read shows at the next check.
  const DatabaseStamp stamp = StampDatabase(m_system);
  const std::string shown = Shown(platform::Utf16ToUtf8(m_system));
  const auto failed = [this, &shown](const std::string& why) {
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      ++m_failures;
    }
    Tell("the system's signature database in " + shown +
         " did not replace the shipped test signatures, which keep answering: " + why);
  };
  rtshost::PatternFolder patterns(m_patterns);
  rtshost::ReleasePlan plan;
  std::string error;
  if (!rtshost::BeginReleaseAnew(m_system, patterns, &plan, &error)) {
    failed(error);
    return;
  }
  // A copy, so that m_settings still names the shipped database when the load fails.
  rtshost::ClamavSettings settings = m_settings;
  settings.database = platform::Utf16ToUtf8(m_system);
  const auto start = std::chrono::steady_clock::now();
  rtshost::ClamavInfo info;
  std::shared_ptr<const rtshost::Engine> engine = rtshost::LoadClamav(settings, &info, &error);
  if (!engine) {
    failed(error);
    return;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // The old engine is held before it is replaced, so its remaining scans can be counted. When the
  // slot is not done, old is null and there is nothing to wait for.
  std::shared_ptr<const rtshost::Engine> old = m_slot->Done() ? m_slot->Wait(nullptr) : nullptr;
  // What the old engine could not wholly judge is not the new one's judgement.
  if (m_index != nullptr) m_index->SetJudgementStamp(std::nullopt);
  m_slot->Replace(std::move(engine));
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    ++m_shippedReplaced;
  }
  // The engine is the system's from now on, whatever its events do: so is the watch.
  m_settings = settings;
  m_folder = m_system;
  m_stateFile = rtshost::JoinPath(m_work, rtshost::kReleaseStateName);
  m_stamp = stamp;
  // Ends the search for a system database: Run skips that branch from now on and compares m_folder
  // with m_stamp.
  m_system.clear();
  if (!AwaitResultsOf(old)) {
    // Stopped first: unrecorded, the next start finds the release unlike the state.
    failed("stopped while scans of the test signatures were still to be recorded: signature release " +
           std::to_string(plan.release.number) + " not delivered, the next start delivers it");
    return;
  }
  // The last hold goes before delivery, so the old engine need not stay in memory through it.
  old.reset();
  Announce(plan, patterns,
           "the system's signature database in " + shown + " is in use, replacing the shipped test signatures:",
           info.signatures, seconds);
}

// Shared last step of both paths. It expects the new engine in the slot and the old one's results
// recorded, or late verdicts of the old engine could land after the delivery.
void DatabaseReload::Announce(const rtshost::ReleasePlan& plan, rtshost::PatternFolder& patterns,
                              const std::string& head, uint32_t signatures, double seconds) {
  std::vector<std::string> lines;
  std::string error;
  bool delivered = false;
  {
    std::unique_lock<std::mutex> gate;
    // Held for the delivery alone, so that whoever else takes the gate is not kept waiting while
    // the files are written and the line is told.
    if (m_eventsGate != nullptr) gate = std::unique_lock<std::mutex>(*m_eventsGate);
    delivered = rtshost::DeliverRelease(plan, *m_organizer, patterns, &lines, &error);
  }
  char loaded[64];
  std::snprintf(loaded, sizeof(loaded), "%u signatures compiled in %.3f s", signatures, seconds);
  std::string line = head + " release " + std::to_string(plan.release.number) + " (" +
                     rtshost::ReleaseDeliveryName(plan.delivery) + ": " + Shown(plan.what) + "), " + loaded;
  for (const std::string& step : lines) line += "; " + step;
  // Returns before FinishRelease, so the release is not recorded as delivered, and the judgement
  // stamp stays cleared.
  if (!delivered) {
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      ++m_failures;
    }
    Tell(line + "; " + error);
    return;
  }
  // The stamp was cleared before the engine was replaced; it is set again only now that the
  // release has been delivered.
  if (m_index != nullptr) m_index->SetJudgementStamp(rtshost::StampJudgements(plan.release.content, m_settings));
  // Unrecorded, the next start finds the pattern folder unlike the state and purges.
  if (!rtshost::FinishRelease(m_stateFile, plan, &error)) line += "; " + error;
  {
    std::lock_guard<std::mutex> guard(m_mutex);
    // Counted even when the state could not be written: the new engine is in use, and the line
    // told carries the error.
    ++m_reloads;
    m_release = plan.release.number;
    m_signatures = signatures;
  }
  Tell(line);
}

// Each way out returns the stamp taken at the start, so a settled database that failed to load is
// not tried again until its files change or someone asks.
DatabaseStamp DatabaseReload::Reload(bool asked) {
  // Before the folder is read: a change made while it is read shows at the next check.
  DatabaseStamp stamp = StampDatabase(m_folder);
  const auto failed = [this](const std::string& line) {
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      ++m_failures;
    }
    Tell(line);
  };
  rtshost::PatternFolder patterns(m_patterns);
  rtshost::ReleasePlan plan;
  std::string error;
  if (!rtshost::BeginRelease(m_folder, m_stateFile, patterns, &plan, &error)) {
    failed("the signature database was not reloaded, the engine loaded before keeps answering: " + error);
    return stamp;
  }
  // An unchanged release is skipped only when an engine is there. If an earlier load left the slot
  // without one, the same files are loaded after all.
  const bool haveEngine = m_slot->Done() && m_slot->Wait(nullptr) != nullptr;
  if (plan.delivery == rtshost::ReleaseDelivery::kNothing && haveEngine) {
    if (asked) Tell("signature release " + std::to_string(plan.release.number) + " unchanged: nothing reloaded");
    return stamp;
  }
  const auto start = std::chrono::steady_clock::now();
  rtshost::ClamavInfo info;
  std::shared_ptr<const rtshost::Engine> engine = rtshost::LoadClamav(m_settings, &info, &error);
  if (!engine) {
    failed(
        "the new signature database did not load, the engine loaded before keeps answering and the cache keeps "
        "its verdicts: " +
        error);
    return stamp;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  // Taken before Replace for the same reason as in AdoptSystemDatabase: its count shows when the
  // last scan has let go.
  std::shared_ptr<const rtshost::Engine> old = m_slot->Done() ? m_slot->Wait(nullptr) : nullptr;
  // What the old engine could not wholly judge is not the new one's judgement.
  if (m_index != nullptr) m_index->SetJudgementStamp(std::nullopt);
  m_slot->Replace(std::move(engine));
  if (!AwaitResultsOf(old)) {
    // Stopped first: the next start delivers the release (the state is not recorded).
    failed("stopped while scans of the old engine were still to be recorded: signature release " +
           std::to_string(plan.release.number) + " not delivered, the next start delivers it");
    return stamp;
  }
  old.reset();
  Announce(plan, patterns, "signature database reloaded,", info.signatures, seconds);
  return stamp;
}

}  // namespace rtsonaccess
