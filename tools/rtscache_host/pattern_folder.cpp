/*
 * Keeps the current pattern version as the name of a marker file in one folder and moves it up or
 * down by one. Nothing is remembered between calls: Current lists the folder anew, and Prepare and
 * Step both start from its answer, so a file changed from outside is noticed. Step needs a pattern
 * file to start from and fails without one, where Prepare would create it.
 */
#include "rtscache_host/pattern_folder.h"

#include <algorithm>
#include <vector>

#include "platform/file.h"
#include "platform/file_io.h"
#include "platform/file_walk.h"
#include "platform/text.h"
#include "tarnref/core_scan_manager.h"

namespace rtshost {

namespace {

constexpr char16_t kCrcPrefix[] = u"qxsm$aux.";
constexpr char16_t kVirusPrefix[] = u"zdr$sig.";
constexpr char16_t kFirstPattern[] = u"zdr$sig.1000";

bool StartsWith(const std::u16string& text, const char16_t* prefix) {
  // The comparison ends with a shorter text and then reports a difference, so a name shorter than
  // the prefix is simply no match.
  return text.compare(0, std::char_traits<char16_t>::length(prefix), prefix) == 0;
}

platform::Status WriteMarker(const std::u16string& path, uint32_t version) {
  const std::string content = "stand-in pattern file, version " + std::to_string(version) + "\n";
  platform::FileWriteOptions options;
  // The version is read back from the file's name, not its content, so the content need not be
  // forced to disk.
  options.flushToDisk = false;
  return platform::WriteWholeFile(path, content.data(), content.size(), options);
}

std::string Reason(const platform::Status& failure) { return platform::Utf16ToUtf8(failure.Reason()); }

}  // namespace

bool PatternFolder::Current(std::u16string* name, uint32_t* version) const {
  std::vector<platform::FolderEntry> entries;
  // A folder that cannot be listed looks the same to the caller as one without a pattern file;
  // Prepare then goes on to try writing one.
  if (!platform::ListFolder(m_folder, &entries)) return false;
  std::vector<std::u16string> names;
  for (const platform::FolderEntry& entry : entries) {
    if (entry.kind == platform::EntryKind::kFile) names.push_back(entry.name);
  }
  // Sorted by character code, not by number: zdr$sig.1000 comes before zdr$sig.999, and qxsm$aux.
  // names before zdr$sig. names, so a CRC pattern wins when both kinds are present.
  std::sort(names.begin(), names.end());
  for (const std::u16string& candidate : names) {
    if (StartsWith(candidate, kCrcPrefix) || StartsWith(candidate, kVirusPrefix)) {
      *name = candidate;
      *version = tarnref::PatternVersionFromName(candidate);
      return true;
    }
  }
  return false;
}

bool PatternFolder::Prepare(std::string* error) {
  std::u16string name;
  uint32_t version = 0;
  if (Current(&name, &version)) return true;
  const platform::Status written = WriteMarker(m_folder + platform::PathSeparator() + kFirstPattern, 1000);
  if (!written.IsOk()) {
    *error = "cannot write a pattern file in " + platform::ShownNameUtf8(m_folder) + ": " + Reason(written);
    return false;
  }
  return true;
}

bool PatternFolder::Step(bool forward, uint32_t* version, std::string* error) {
  std::u16string name;
  uint32_t current = 0;
  if (!Current(&name, &current)) {
    *error = "no pattern file in " + platform::ShownNameUtf8(m_folder);
    return false;
  }
  // Both ends of the range are refused, because the unsigned step below would wrap from 0 to
  // 4294967295 or back.
  if (forward ? current == UINT32_MAX : current == 0) {
    *error = "the pattern version " + std::to_string(current) + " cannot move further";
    return false;
  }
  const uint32_t next = forward ? current + 1 : current - 1;
  const std::u16string prefix = StartsWith(name, kCrcPrefix) ? kCrcPrefix : kVirusPrefix;
  const std::u16string nextName = prefix + platform::Utf8ToUtf16(std::to_string(next));
  const std::u16string nextPath = m_folder + platform::PathSeparator() + nextName;
  const std::u16string oldPath = m_folder + platform::PathSeparator() + name;
  // The new file is written before the old one goes, so a failed write leaves the old version in
  // place. Forward from zdr$sig.1000, this writes zdr$sig.1001 and then deletes zdr$sig.1000.
  const platform::Status written = WriteMarker(nextPath, next);
  if (!written.IsOk()) {
    *error = "cannot write " + platform::ShownNameUtf8(nextPath) + ": " + Reason(written);
    return false;
  }
  // With equal paths the deletion would take the file just written, so that case counts as
  // removed.
  const platform::Status removed = oldPath != nextPath ? platform::DeleteFile(oldPath) : platform::Status::Ok();
  if (!removed.IsOk()) {
    *error = "cannot remove " + platform::ShownNameUtf8(oldPath) + ": " + Reason(removed);
    // Two versions in the folder would leave the current one unclear: the new one goes.
    platform::DeleteFile(nextPath).IgnoreError();
    return false;
  }
  *version = next;
  return true;
}

}  // namespace rtshost
