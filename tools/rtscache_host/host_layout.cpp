#include "rtscache_host/host_layout.h"

#include <cstdlib>
#include <cstring>

#include "base/confined_path.h"
#include "platform/file.h"
#include "platform/file_walk.h"
#include "platform/text.h"

namespace rtshost {

namespace {

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

// What is at a level that exists but is no folder, for the message.
std::string WhatIsThere(const std::u16string& path) {
  platform::FileInfo info;
  if (!platform::GetFileInfo(path, &info).IsOk()) return "cannot be examined";
  if (info.kind == platform::EntryKind::kFile) return "is a file, not a folder";
  return "is a link or a special file, not a folder (the host's folders are never reached through a link)";
}

// TARN_LOG_FILE names the log file of the host's logging library; the host honours it
// (a name is bytes) and otherwise keeps the records beside its other files.
std::u16string DefaultLogFile(const std::u16string& work) {
  const char* named = std::getenv("TARN_LOG_FILE");
  if (named != nullptr && named[0] != '\0') return platform::BytesToUtf16Lossless(named, std::strlen(named));
  return JoinPath(work, u"plugin.log");
}

// Creates the folder and makes it absolute.
bool Prepare(const std::u16string& folder, std::u16string* absolute, std::string* error) {
  platform::Status made = MakeFolders(folder);
  if (made.IsOk()) made = platform::AbsolutePath(folder, absolute);
  if (!made.IsOk()) {
    const std::u16string& level = made.Context().empty() ? folder : made.Context();
    *error = "cannot make the folder " + platform::ShownNameUtf8(folder) + ": ";
    if (made.Code() == platform::StatusCode::kExists) {
      *error += (level == folder ? std::string("it") : platform::ShownNameUtf8(level)) + " " + WhatIsThere(level);
    } else {
      if (level != folder) *error += platform::ShownNameUtf8(level) + ": ";
      *error += platform::Utf16ToUtf8(made.Reason());
    }
    return false;
  }
  return true;
}

}  // namespace

std::u16string JoinPath(const std::u16string& folder, const std::u16string& name) {
  if (!folder.empty() && IsSeparator(folder.back())) return folder + name;
  return folder + platform::PathSeparator() + name;
}

platform::Status MakeFolders(const std::u16string& folder) {
  // Each level from the top. A level that is there already is no failure; the first
  // level that cannot be made tells why the folder is not there. Beneath a confined
  // root, a level that is there must be a folder reached as itself (not a link): the
  // platform layer refuses to go through one.
  platform::Status failure;
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i < folder.size() && !(IsSeparator(folder[i]) && !IsSeparator(folder[i - 1]))) continue;
    const std::u16string level = folder.substr(0, i);
    const platform::Status made = platform::CreateDirectory(level);
    if (made.IsOk() || !failure.IsOk()) continue;
    if (made.Code() != platform::StatusCode::kExists) {
      failure = made;
      continue;
    }
    platform::FileInfo info;
    const platform::Status there = platform::GetFileInfo(level, &info);
    if (!there.IsOk()) {
      failure = there;
    } else if (info.kind != platform::EntryKind::kFolder) {
      failure = platform::Status(platform::StatusCode::kExists, level);
    }
  }
  if (!failure.IsOk()) {
    // Above a confined root links are the system's to follow (the operator may have named one).
    platform::FileInfo info;
    if (failure.Code() != platform::StatusCode::kExists ||
        !(platform::GetFileInfo(folder, &info).IsOk() && info.kind == platform::EntryKind::kFolder))
      return failure;
    base::ConfinedFolder levels;
    if (levels.OpenFolder(folder)) return platform::Status::Ok();
    return failure;
  }
  return platform::Status::Ok();
}

bool PrepareLayout(const HostOptions& options, HostLayout* layout, std::string* error) {
  HostLayout made;
  if (!Prepare(options.work, &made.work, error)) return false;
  // The working folder as the operator named it (it may be a link on purpose); every
  // level beneath it, and beneath the other folders an option names, is reached as
  // itself: a link planted there is refused, never followed.
  base::AddConfinedRoot(made.work);
  for (const std::u16string* named : {&options.install, &options.patterns, &options.dumpFolder}) {
    if (!named->empty()) base::AddConfinedRoot(*named);
  }
  const auto under = [&](const std::u16string& given, const char16_t* name, std::u16string* out) {
    return Prepare(given.empty() ? JoinPath(made.work, name) : given, out, error);
  };
  if (!under(options.install, u"install", &made.install) || !under(options.patterns, u"patterns", &made.patterns) ||
      !under(options.dumpFolder, u"dump", &made.dump) || !under(std::u16string(), u"stats", &made.stats)) {
    return false;
  }
  made.settingsGiven = !options.settings.empty();
  made.settings = made.settingsGiven ? options.settings : JoinPath(made.work, u"settings.ini");
  // The cache file's folder exists before the plug-in starts: it is checked, and holds
  // the lock, before anything is loaded.
  const std::u16string cacheFolder = JoinPath(JoinPath(made.install, u"backup"), u"30004");
  std::u16string ignored;
  if (!Prepare(cacheFolder, &ignored, error)) return false;
  made.cacheFile = JoinPath(cacheFolder, u"Cache.dat");
  made.costFile = JoinPath(made.work, u"scan-cost.txt");
  made.changeIndex = JoinPath(made.work, u"change-index.dat");
  made.history = JoinPath(made.work, u"history.jsonl");
  made.logFile = options.logFile.empty() ? DefaultLogFile(made.work) : options.logFile;
  *layout = made;
  return true;
}

}  // namespace rtshost
