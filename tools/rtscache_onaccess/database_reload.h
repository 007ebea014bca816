// The libclamav database reloaded while rtscache-onaccess runs: a change in its folder
// (or a request) loads and compiles the new database on a thread of its own while the
// old engine keeps answering; once loaded it takes the engine's place, and when no
// scan of the old engine is left to record, the release's events tell the plug-in
// (signature_release.h). A database that does not load, or whose release cannot be
// read, keeps the old engine, is told, and delivers nothing.
//
// The folder is watched by polling a stamp of its signature files (each one's inode,
// size, modification and change times to the nanosecond, found by name): a stat per file
// a second, on any file system, with nothing held open in the folder. The change time
// cannot be set back by anyone, so a file rewritten within the same second, or renamed
// into place as freshclam does, is seen (libclamav's cl_statchkdir compares the
// modification time in seconds only); inotify would need its own descriptor in the
// platform layer and is not worth it for a folder that changes a few times a day.
//
// Where the shipped test signatures stand in for libclamav's folder, which held none at
// the start, that folder is watched as well: once it holds a database (freshclam's first
// run), the database is loaded the same way, takes the shipped one's place and is
// followed from then on; the plug-in purges, since its verdicts were the test
// signatures'.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/file_walk.h"
#include "rtscache_host/change_index.h"
#include "rtscache_host/clamav_engine.h"
#include "rtscache_host/engine_slot.h"
#include "rtscache_host/host_layout.h"
#include "rtscache_host/signature_release.h"

namespace tarnref {
class Organizer;
}

namespace rtsonaccess {

// The signature files of a database folder as the file system describes them, in name
// order; empty when the folder cannot be listed.
struct DatabaseStamp {
  std::vector<std::pair<std::u16string, platform::FileToken>> files;
  bool listed = false;
  // False when a file changed in the file clock's tick of the stamp (or too near it on a
  // file system of whole seconds): a write in that tick may leave its token as it was,
  // so such a stamp is checked against the content again.
  bool settled = true;

  bool operator==(const DatabaseStamp& other) const { return listed == other.listed && files == other.files; }
  bool operator!=(const DatabaseStamp& other) const { return !(*this == other); }
};
DatabaseStamp StampDatabase(const std::u16string& folder);

class DatabaseReload {
 public:
  // How often the folder's stamp is compared, and how long a change must rest before
  // the load (freshclam replaces several files one after the other).
  static constexpr int kCheckMs = 1000;
  static constexpr int kSettleMs = 300;

  // Takes the folder's stamp now: construct it before the start reads the release, so
  // that a change from then on is seen.
  DatabaseReload(rtshost::ClamavSettings settings, const rtshost::HostLayout& layout);
  ~DatabaseReload();
  DatabaseReload(const DatabaseReload&) = delete;
  DatabaseReload& operator=(const DatabaseReload&) = delete;

  // The system's folder the loaded database stands in for (EngineStart::StandInFor):
  // its first database replaces it. Before Start.
  void FollowSystemDatabase(const std::string& folder);
  // Starts watching, with the slot the scans take their engine from and the plug-in the
  // events go to; tell gets one line per reload (what was delivered, or why nothing).
  // eventsGate (when given) is held while the release's events go to the plug-in: a save
  // holds it while the plug-in would ignore them. Once.
  void Start(rtshost::EngineSlot* slot, tarnref::Organizer* organizer, std::function<void(const std::string&)> tell,
             std::mutex* eventsGate = nullptr);
  // The index whose judgement stamp (change_index.h) follows the engine: none while a
  // new engine answers before its release is announced, the new one's after. Before Start.
  void KeepJudgementsIn(rtshost::ChangeIndex* index) { m_index = index; }
  // Asks for a reload now, whether the folder changed or not (SIGUSR2, the control
  // socket's RELOAD). Returns at once, from any thread (not from a signal handler);
  // requests made while a reload runs are served together by one more. False when
  // nothing is watched (the stand-in engine, one signature file, not started or
  // stopped): there is no database to reload. Where the system's folder is followed and
  // holds a database, that one is loaded.
  bool RequestReload();
  // Ends the watch; a reload under way finishes first. Before the plug-in stops.
  void Stop();

  uint64_t Reloads() const;   // new databases swapped in and announced
  uint64_t Failures() const;  // databases that did not load or could not be announced
  // Times the system's database took the shipped test signatures' place (0 or 1): it
  // answers from then on, its folder followed, whether its release's events went out or
  // not (Failures counts those that did not).
  uint64_t ShippedReplaced() const;
  // For the summary's engine line: "; reloaded 2 times, now release 5 with 1234
  // signatures; 1 reload failed", empty when there was none.
  std::string Summary() const;

 private:
  void Run();
  // One reload; the stamp taken before the database was read.
  DatabaseStamp Reload(bool asked);
  // Until the folder's stamp rests for kSettleMs (a few tries at most) or the stop.
  void WaitForRest(const std::u16string& folder);
  // Whether the system's folder, followed, came to hold a database: checked when its
  // stamp changed (or was not settled), or when asked.
  bool SystemDatabaseArrived(bool asked);
  // The system's database in place of the one loaded: loaded, swapped in, the plug-in
  // purged and told its release; then its folder is the one watched.
  void AdoptSystemDatabase();
  // Until no scan that judged with the engine still holds its result (a result holds
  // its engine until it is recorded): from then on every verdict the plug-in gets is
  // the new engine's, and the release may be announced. False at the stop.
  bool AwaitResultsOf(const std::shared_ptr<const rtshost::Engine>& engine);
  // Once the new engine answers: the plan's events (under the events gate), then the
  // release recorded and counted; one line, head first ("... reloaded," or "...:"), tells it, or why the events
  // were not delivered (then counted as a failure).
  void Announce(const rtshost::ReleasePlan& plan, rtshost::PatternFolder& patterns, const std::string& head,
                uint32_t signatures, double seconds);
  void Tell(const std::string& line) const;

  // The reload thread's only, once started: they move to the system's folder once.
  rtshost::ClamavSettings m_settings;
  std::u16string m_folder;
  std::u16string m_system;      // followed until it holds a database; empty: none
  DatabaseStamp m_systemStamp;  // its stamp last checked
  std::u16string m_stateFile;   // the loaded database's: the shipped one until the system's is adopted
  const std::u16string m_work;
  const std::u16string m_patterns;
  rtshost::EngineSlot* m_slot = nullptr;
  rtshost::ChangeIndex* m_index = nullptr;
  tarnref::Organizer* m_organizer = nullptr;
  std::mutex* m_eventsGate = nullptr;
  std::function<void(const std::string&)> m_tell;
  DatabaseStamp m_stamp;  // the reload thread's only, once started

  mutable std::mutex m_mutex;
  std::condition_variable m_wake;
  bool m_started = false;     // GUARDED_BY(m_mutex)
  bool m_stopping = false;    // GUARDED_BY(m_mutex)
  bool m_asked = false;       // GUARDED_BY(m_mutex)
  uint64_t m_reloads = 0;     // GUARDED_BY(m_mutex)
  uint64_t m_failures = 0;    // GUARDED_BY(m_mutex)
  uint32_t m_release = 0;     // GUARDED_BY(m_mutex), the latest reload's
  uint32_t m_signatures = 0;  // GUARDED_BY(m_mutex), the latest reload's

  uint64_t m_shippedReplaced = 0;  // GUARDED_BY(m_mutex)
  std::thread m_thread;
};

}  // namespace rtsonaccess
