#include "rtscache_host/cache_file_start.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/clock.h"
#include "platform/file.h"
#include "platform/file_io.h"
#include "platform/file_walk.h"
#include "platform/text.h"
#include "tarnref/log.h"

namespace rtshost {

namespace {

constexpr char16_t kRefusal[] = u"Failed to deserialize cache from file=";
constexpr int64_t kNsPerSecond = 1000000000;

// Each larger unit starts at two of it and the division rounds down: 119 gives "119 s", 120 gives
// "2 min", 7199 gives "119 min" and 7200 gives "2 h".
std::string Age(int64_t seconds) {
  char text[48];
  if (seconds < 120) {
    std::snprintf(text, sizeof(text), "%lld s", static_cast<long long>(seconds));
  } else if (seconds < 2 * 3600) {
    std::snprintf(text, sizeof(text), "%lld min", static_cast<long long>(seconds / 60));
  } else if (seconds < 2 * 86400) {
    std::snprintf(text, sizeof(text), "%lld h", static_cast<long long>(seconds / 3600));
  } else {
    std::snprintf(text, sizeof(text), "%lld days", static_cast<long long>(seconds / 86400));
  }
  return text;
}

}  // namespace

CacheFileWatch::CacheFileWatch(const std::u16string& cacheFile)
    : m_cacheFile(cacheFile), m_capture(std::make_unique<tarnref::LogCapture>(tarnref::LogCapture::Mode::kAlsoWrite)) {
  platform::FileInfo info;
  // Held open across the start: a file the plug-in refuses and deletes is still there to
  // be kept, and nothing of it is left when the host dies during the load.
  if (m_held.Open(cacheFile).IsOk() && m_held.Describe(&info, &m_token).IsOk() &&
      info.kind == platform::EntryKind::kFile) {
    m_start.existed = true;
    m_start.bytes = info.size;
    const int64_t age = (platform::FileTimeNowNs() - m_token.modifiedNs) / kNsPerSecond;
    m_start.ageSeconds = age > 0 ? age : 0;
    return;
  }
  m_held.Close();
  if (platform::GetFileInfo(cacheFile, &info).IsOk()) {
    m_start.other = info.kind == platform::EntryKind::kFolder
                        ? "a folder"
                        : "a link or a special file (a FIFO, a device or a socket)";
  }
}

CacheFileWatch::~CacheFileWatch() = default;

bool CacheFileWatch::Keep(const std::u16string& kept) {
  // The plug-in left the file: it is moved, so the cache file's name holds no file and
  // no second name is made. It deleted it: copied out of the descriptor held.
  platform::FileInfo info;
  platform::FileToken now;
  if (platform::GetFileInfo(m_cacheFile, &info, &now).IsOk()) {
    return now.device == m_token.device && now.file == m_token.file && platform::ReplaceFile(m_cacheFile, kept).IsOk();
  }
  platform::FileWriter copy;
  platform::FileWriteOptions options;
  options.createNew = true;
  options.flushToDisk = false;
  if (!copy.Open(kept, options).IsOk()) return false;
  std::vector<uint8_t> buffer(size_t{1} << 20);
  for (;;) {
    size_t read = 0;
    if (!m_held.Read(buffer.data(), buffer.size(), &read).IsOk()) {
      copy.Close();
      platform::DeleteFile(kept).IgnoreError();
      return false;
    }
    if (read == 0) break;
    if (!copy.Write(buffer.data(), read).IsOk()) break;
  }
  if (copy.Finish().IsOk()) return true;
  platform::DeleteFile(kept).IgnoreError();
  return false;
}

CacheFileStart CacheFileWatch::Finish() {
  if (m_capture == nullptr) return m_start;
  bool refused = false;
  std::string reason;
  for (const tarnref::LogEntry& entry : m_capture->Entries()) {
    if (entry.level < 3) continue;
    if (entry.text.rfind(kRefusal, 0) == 0) {
      refused = true;
    } else if (entry.text.find(u"deserialize") != std::u16string::npos || entry.text.find(u"Decrypt") == 0 ||
               entry.text.find(u"Read ") == 0 || entry.text.find(u"mismatch") != std::u16string::npos) {
      if (!reason.empty()) reason += "; ";
      reason += platform::ShownNameUtf8(entry.text);
    }
  }
  m_capture.reset();
  if (m_start.existed && refused) {
    m_start.refused = true;
    m_start.reason = reason.empty() ? "see the log" : reason;
    const std::u16string kept =
        m_cacheFile + u".refused-" + platform::Utf8ToUtf16(platform::UtcNowText("%Y%m%dT%H%M%SZ"));
    if (Keep(kept)) m_start.keptAs = kept;
  }
  m_held.Close();
  PruneRefusedFiles(m_cacheFile);
  return m_start;
}

void PruneRefusedFiles(const std::u16string& cacheFile) {
  const size_t slash = cacheFile.find_last_of(u"/\\");
  if (slash == std::u16string::npos) return;
  const std::u16string folder = cacheFile.substr(0, slash);
  const std::u16string prefix = cacheFile.substr(slash + 1) + u".refused-";
  std::vector<platform::FolderEntry> entries;
  if (!platform::ListFolder(folder, &entries).IsOk()) return;
  platform::FileInfo info;
  platform::FileToken live;
  const bool haveLive = platform::GetFileInfo(cacheFile, &info, &live).IsOk();
  struct Kept {
    std::u16string path;
    uint64_t bytes;
  };
  std::vector<Kept> kept;
  for (const platform::FolderEntry& entry : entries) {
    if (entry.kind != platform::EntryKind::kFile || entry.name.rfind(prefix, 0) != 0) continue;
    const std::u16string path = folder + cacheFile[slash] + entry.name;
    platform::FileToken token;
    if (!platform::GetFileInfo(path, &info, &token).IsOk()) continue;
    // A second name of the live cache file (an older host made them before each load)
    // keeps nothing that is not kept already.
    if (haveLive && token.device == live.device && token.file == live.file) {
      platform::DeleteFile(path).IgnoreError();
      continue;
    }
    kept.push_back({path, info.size});
  }
  // The time in the names sorts as they were made: the newest first.
  std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.path > b.path; });
  uint64_t total = 0;
  for (size_t i = 0; i < kept.size(); ++i) {
    total += kept[i].bytes;
    if (i == 0 || (i < kKeptRefusedFiles && total <= kKeptRefusedBytes)) continue;
    platform::DeleteFile(kept[i].path).IgnoreError();
  }
}

std::string MissingChangeIndexNote(const std::u16string& indexFile, const CacheFileStart& start) {
  if (!start.existed || start.refused) return std::string();
  platform::FileInfo info;
  if (platform::GetFileInfo(indexFile, &info).Code() != platform::StatusCode::kNotFound) return std::string();
  return "the cache file was loaded, but its change index " + platform::Utf16ToUtf8(indexFile) +
         " is missing: which files changed since they were recorded is not known, so every file is scanned once";
}

std::string CacheFileStartText(const CacheFileStart& start) {
  if (!start.other.empty())
    return "refused: " + start.other + " is in its place, not a cache file; nothing loaded (remove it)";
  if (!start.existed) return "none yet";
  if (!start.refused) {
    return "loaded, " + std::to_string(start.bytes) + " bytes saved " + Age(start.ageSeconds) + " ago";
  }
  return "REFUSED by the plug-in (" + start.reason + "); " +
         (start.keptAs.empty() ? std::string("it could not be kept and will be overwritten")
                               : "kept as " + platform::ShownNameUtf8(start.keptAs)) +
         ": every file is scanned as new";
}

}  // namespace rtshost
