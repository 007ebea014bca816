#include "rtscache_host/host_layout.h"

#include <cstdlib>
#include <cstring>

#include "platform/file.h"
#include "platform/file_walk.h"
#include "platform/text.h"

namespace rtshost {

namespace {

bool IsSeparator(char16_t c) { return c == u'/' || c == u'\\'; }

bool IsFolder(const std::u16string& path) {
  platform::FileInfo info;
  return platform::GetFileInfo(path, &info).IsOk() && info.kind == platform::EntryKind::kFolder;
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
    *error = "cannot make the folder " + platform::ShownNameUtf8(folder) + ": " + platform::Utf16ToUtf8(made.Reason());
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
  // level that cannot be made tells why the folder is not there.
  platform::Status failure;
  for (size_t i = 1; i <= folder.size(); ++i) {
    if (i < folder.size() && !(IsSeparator(folder[i]) && !IsSeparator(folder[i - 1]))) continue;
    const platform::Status made = platform::CreateDirectory(folder.substr(0, i));
    if (!made.IsOk() && made.Code() != platform::StatusCode::kExists && failure.IsOk()) failure = made;
  }
  if (IsFolder(folder)) return platform::Status::Ok();
  return failure.IsOk() ? platform::Status(platform::StatusCode::kExists, folder) : failure;
}

bool PrepareLayout(const HostOptions& options, HostLayout* layout, std::string* error) {
  HostLayout made;
  if (!Prepare(options.work, &made.work, error)) return false;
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
