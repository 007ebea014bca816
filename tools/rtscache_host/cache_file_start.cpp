#include "rtscache_host/cache_file_start.h"

#include <cstdio>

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
  platform::FileToken token;
  if (platform::GetFileInfo(cacheFile, &info, &token) && info.kind == platform::EntryKind::kFile) {
    m_start.existed = true;
    m_start.bytes = info.size;
    const int64_t age = (platform::FileTimeNowNs() - token.modifiedNs) / kNsPerSecond;
    m_start.ageSeconds = age > 0 ? age : 0;
    // A second name made before the plug-in reads it: a refused file is purged with the
    // cache, and this name is what keeps it.
    const std::u16string kept =
        cacheFile + u".refused-" + platform::Utf8ToUtf16(platform::UtcNowText("%Y%m%dT%H%M%SZ"));
    // Without the second name a refused file is purged unkept, as before there was one.
    if (platform::LinkFile(cacheFile, kept).IsOk()) m_kept = kept;
  }
}

CacheFileWatch::~CacheFileWatch() {
  // Unfinished: nothing was refused. A second name left behind costs no space.
  if (!m_kept.empty()) platform::DeleteFile(m_kept).IgnoreError();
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
    m_start.keptAs = m_kept;
  } else if (!m_kept.empty()) {
    platform::DeleteFile(m_kept).IgnoreError();
  }
  m_kept.clear();
  return m_start;
}

std::string CacheFileStartText(const CacheFileStart& start) {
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
