#include "rtscache_host/host_guard.h"

#include <string>
#include <vector>

#include "platform/folder_trust.h"
#include "platform/last_error.h"
#include "platform/text.h"

namespace rtshost {

namespace {

std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

std::u16string CacheFolder(const HostLayout& layout) { return JoinPath(JoinPath(layout.install, u"backup"), u"30004"); }

}  // namespace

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
  platform::FileLockResult result = m_lock.Acquire(path, false, &holder);
  if (result == platform::FileLockResult::kHeld) {
    const std::string who = holder != 0 ? "process " + std::to_string(holder) : "another process";
    if (!wait) {
      err << "rtscache-host: " << who << " holds " << Utf8(path) << ": another host is using " << Utf8(layout.cacheFile)
          << "; wait for it to end, or start with --wait-lock\n";
      return kExitLocked;
    }
    out << "rtscache-host: waiting for " << who << ", which holds " << Utf8(path) << "\n" << std::flush;
    result = m_lock.Acquire(path, true, &holder);
  }
  if (result != platform::FileLockResult::kLocked) {
    err << "rtscache-host: cannot lock " << Utf8(path) << ": " << Utf8(platform::ErrorText(platform::LastErrorCode()))
        << "\n";
    return kExitWorkFolder;
  }
  return kExitOk;
}

}  // namespace rtshost
