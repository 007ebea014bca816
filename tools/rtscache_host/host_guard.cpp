/*
 * Prepares a host's folders before it uses them: clears temporary files left by ended processes,
 * checks who can be relied on for each folder, and locks the cache file against other hosts. The
 * functions take their paths from one HostLayout and share CacheFolder, so cleanup, check and lock
 * agree on where the cache file lives. Problems go to the error stream, and the check and the lock
 * return an exit code.
 */
#include "rtscache_host/host_guard.h"

#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/file_walk.h"
#include "platform/folder_trust.h"
#include "platform/process.h"
#include "platform/text.h"

namespace rtshost {

namespace {

// For messages: a name (or any text) shown visibly, so it forges no line (platform/text.h).
std::string Utf8(const std::u16string& text) { return platform::ShownNameUtf8(text); }

std::u16string CacheFolder(const HostLayout& layout) { return JoinPath(JoinPath(layout.install, u"backup"), u"30004"); }

// Ten digits are enough for 4294967295, the largest 32-bit id, and keep std::stoull in
// TemporaryWriter within range.
bool AllDigits(const std::u16string& text) {
  if (text.empty() || text.size() > 10) return false;
  for (char16_t c : text)
    if (c < u'0' || c > u'9') return false;
  return true;
}

// The writer's process id when the name is one of a writer's temporary names
// (<name>.<pid>-<n>.tmp, as platform::UniqueSiblingName makes them), else 0.
uint32_t TemporaryWriter(const std::u16string& name) {
  // Works from the end, since the name itself may hold dots and dashes: "Cache.dat.4711-3.tmp"
  // loses ".tmp", then "3" after the last dash is checked, and the last dot before that dash
  // leaves "4711".
  const std::u16string suffix = u".tmp";
  if (name.size() <= suffix.size() || name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) return 0;
  const std::u16string stem = name.substr(0, name.size() - suffix.size());
  const size_t dash = stem.rfind(u'-');
  if (dash == std::u16string::npos || !AllDigits(stem.substr(dash + 1))) return 0;
  const size_t dot = stem.rfind(u'.', dash);
  if (dot == std::u16string::npos || dot == 0) return 0;
  const std::u16string pid = stem.substr(dot + 1, dash - dot - 1);
  if (!AllDigits(pid)) return 0;
  const uint64_t id = std::stoull(platform::Utf16ToUtf8(pid));
  // Ten digits can still exceed 32 bits: 9999999999 gives 0, no writer, rather than a truncated id
  // of some other process.
  return id <= UINT32_MAX ? static_cast<uint32_t>(id) : 0;
}

}  // namespace

void RemoveAbandonedTemporaries(const HostLayout& layout, const char* program, std::ostream& err) {
  const uint32_t self = platform::CurrentProcessId();
  for (const std::u16string& folder : {CacheFolder(layout), layout.work, layout.dump, layout.stats}) {
    std::vector<platform::FolderEntry> entries;
    if (!platform::ListFolder(folder, &entries)) continue;
    size_t removed = 0;
    for (const platform::FolderEntry& entry : entries) {
      if (entry.kind != platform::EntryKind::kFile) continue;
      const uint32_t writer = TemporaryWriter(entry.name);
      // A running writer may still be about to use its file. An id since reused by another process
      // also keeps the file, until a later run finds that id gone.
      if (writer == 0 || writer == self || platform::ProcessRunning(writer)) continue;
      if (platform::DeleteFile(JoinPath(folder, entry.name)).IsOk()) ++removed;
    }
    if (removed != 0)
      err << program << ": removed " << removed << " temporary file" << (removed == 1 ? "" : "s") << " left in "
          << Utf8(folder) << " by a save that did not finish\n";
  }
}

int CheckLayoutTrust(const HostLayout& layout, std::ostream& err) {
  struct Checked {
    const char* role;
    std::u16string folder;
  };
  const std::vector<Checked> folders = {
      {"the working folder", layout.work},
      {"the installation folder", layout.install},
      {"the cache file's folder", CacheFolder(layout)},
      {"the pattern folder", layout.patterns},
      {"the dump folder", layout.dump},
      {"the statistics folder", layout.stats},
  };
  for (const Checked& checked : folders) {
    // The first folder that fails ends the check, so one run reports one folder, in the order
    // listed above.
    const platform::FolderTrustVerdict verdict = platform::CheckFolderTrust(checked.folder);
    if (verdict.trust == platform::FolderTrust::kTrusted) continue;
    err << "rtscache-host: " << platform::FolderTrustMessage(verdict, checked.role, checked.folder) << "\n";
    return kExitUntrustedFolder;
  }
  return kExitOk;
}

std::u16string CacheLockFile(const HostLayout& layout) { return JoinPath(CacheFolder(layout), u"Cache.dat.lock"); }

int CacheFileLock::Take(const HostLayout& layout, bool wait, std::ostream& out, std::ostream& err) {
  const std::u16string path = CacheLockFile(layout);
  uint32_t holder = 0;
  // The first try does not wait, so that the holder can be reported before the second one blocks.
  platform::Status result = m_lock.Acquire(path, false, &holder);
  if (result.Code() == platform::StatusCode::kBusy) {
    const std::string who = holder != 0 ? "process " + std::to_string(holder) : "another process";
    if (!wait) {
      err << "rtscache-host: " << who << " holds " << Utf8(path) << ": another host is using " << Utf8(layout.cacheFile)
          << "; wait for it to end, or start with --wait-lock\n";
      return kExitLocked;
    }
    out << "rtscache-host: waiting for " << who << ", which holds " << Utf8(path) << "\n" << std::flush;
    result = m_lock.Acquire(path, true, &holder);
  }
  // Covers both tries: a first one that failed for a reason other than kBusy, and a wait that
  // ended without the lock.
  if (!result.IsOk()) {
    err << "rtscache-host: cannot lock " << Utf8(path) << ": " << Utf8(result.Reason()) << "\n";
    return kExitWorkFolder;
  }
  return kExitOk;
}

}  // namespace rtshost
