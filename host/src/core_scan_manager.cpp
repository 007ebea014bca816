/*
 * Answers calls that open and close engine contexts, list pattern files and look up a listed
 * file's version. The files come from a folder, read afresh for each listing, or from a list set
 * by the host. A version query needs a context opened by an earlier init, while listing works
 * without one. One mutex guards the file source, the contexts and the counters, and Call holds it
 * from start to end, folder reading included.
 */
#include "tarnref/core_scan_manager.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "tarnref/organizer.h"
#include "tarnref/results.h"

namespace tarnref {
namespace {

constexpr char kInitIdentifier[] = "00000000-0000-0000-0000-000000000001";
// Capacity of an entry's path in UTF-16 units, terminator included.
constexpr size_t kPathUnits = sizeof(CoreScanPatternEntry::szPath) / sizeof(char16_t);
// Engine contexts are opaque to callers; these make a stale or made-up one stand out.
constexpr uint64_t kContextBase = 0x5ca9000000000000ull;

std::vector<PatternFile> ListFolder(const std::u16string& folder) {
  namespace fs = std::filesystem;
  std::vector<PatternFile> files;
  // With an error code the iteration does not throw: a missing folder gives an empty list, and an
  // error midway ends the loop with the files found so far.
  std::error_code error;
  const fs::path root(folder);
  for (fs::directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    // Kept apart from the loop's error, so an entry whose type can't be read is skipped without
    // ending the listing.
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    const std::u16string name = it->path().filename().u16string();
    files.push_back(PatternFile{it->path().u16string(), PatternVersionFromName(name)});
  }
  // Directory order is unspecified; sorting by path keeps entry positions stable between calls.
  std::sort(files.begin(), files.end(), [](const PatternFile& a, const PatternFile& b) { return a.path < b.path; });
  return files;
}

}  // namespace

// Reads the digits after the last dot: "a.b.123" gives 123, while "a", "a." and "a.12b" give 0. A
// real version 0 can't be told from a name without one.
uint32_t PatternVersionFromName(const std::u16string& fileName) {
  const size_t dot = fileName.rfind(u'.');
  if (dot == std::u16string::npos || dot + 1 == fileName.size()) return 0;
  uint64_t value = 0;
  for (size_t i = dot + 1; i < fileName.size(); ++i) {
    const char16_t unit = fileName[i];
    if (unit < u'0' || unit > u'9') return 0;
    value = value * 10 + (unit - u'0');
    // Tested after each digit, so the 64-bit value can't overflow; a suffix of 4294967296 gives 0.
    if (value > 0xFFFFFFFFull) return 0;
  }
  return static_cast<uint32_t>(value);
}

class CoreScanManager::Impl {
 public:
  std::vector<PatternFile> Listing() const {
    std::lock_guard<std::mutex> lock(mutex);
    return ListingLocked();
  }
  // For callers that already hold the mutex, such as Call; going through Listing there would lock
  // it a second time.
  std::vector<PatternFile> ListingLocked() const {
    if (folder) return ListFolder(*folder);
    return files;
  }

  mutable std::mutex mutex;
  std::optional<std::u16string> folder;  // GUARDED_BY(mutex); wins over files
  std::vector<PatternFile> files;        // GUARDED_BY(mutex)
  int32_t initResult = kOk;              // GUARDED_BY(mutex)
  // Only counts up, so the number of a closed context is not given out again.
  uint64_t nextContext = kContextBase + 1;
  std::set<uint64_t> openContexts;  // GUARDED_BY(mutex)
  CoreScanStats stats;              // GUARDED_BY(mutex)
};

CoreScanManager::CoreScanManager() : m_impl(std::make_unique<Impl>()) {}

CoreScanManager::~CoreScanManager() = default;

void CoreScanManager::SetPatternFolder(const std::u16string& folder) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  // The fixed list is kept but hidden while a folder is set.
  m_impl->folder = folder;
}

void CoreScanManager::SetPatternFiles(std::vector<PatternFile> files) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  // Without this the folder would go on hiding the new list.
  m_impl->folder.reset();
  m_impl->files = std::move(files);
}

void CoreScanManager::SetInitResult(int32_t result) {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  m_impl->initResult = result;
}

std::vector<PatternFile> CoreScanManager::Listing() const { return m_impl->Listing(); }

CoreScanStats CoreScanManager::Stats() const {
  std::lock_guard<std::mutex> lock(m_impl->mutex);
  CoreScanStats stats = m_impl->stats;
  // The number of open contexts is taken from the set at this moment; the other counters are kept
  // up to date by Call.
  stats.openContexts = static_cast<uint32_t>(m_impl->openContexts.size());
  return stats;
}

int32_t CoreScanManager::Call(uint32_t funcId, void* request, void* reply) {
  Impl& impl = *m_impl;
  std::lock_guard<std::mutex> lock(impl.mutex);
  switch (funcId) {
    case kCoreScanFuncInit: {
      auto* in = static_cast<CoreScanInitRequest*>(request);
      auto* out = static_cast<CoreScanInitReply*>(reply);
      if (in == nullptr || out == nullptr) return kErrBadRequest;
      int32_t result = impl.initResult;
      // A missing or different identifier overrides the configured result. The comparison includes
      // the terminating zero, so a longer text that merely starts with the identifier is refused.
      if (in->pInitBlock == nullptr ||
          std::memcmp(in->pInitBlock->szIdentifier, kInitIdentifier, sizeof(kInitIdentifier)) != 0) {
        result = kErrBadRequest;
      }
      out->iResult = result;
      // Only a negative result fails. A positive one is reported in the reply, yet the context is
      // opened and the call returns kOk.
      if (result < 0) {
        ++impl.stats.failedInits;
        return result;
      }
      out->ullEngineContext = impl.nextContext++;
      impl.openContexts.insert(out->ullEngineContext);
      ++impl.stats.inits;
      return kOk;
    }
    case kCoreScanFuncUninit: {
      auto* in = static_cast<CoreScanUninitRequest*>(request);
      // erase both tests and closes the context, so a second uninit for it is refused and not
      // counted.
      if (in == nullptr || impl.openContexts.erase(in->ullEngineContext) == 0) return kErrBadRequest;
      ++impl.stats.uninits;
      return kOk;
    }
    case kCoreScanFuncListPatterns: {
      auto* in = static_cast<CoreScanListRequest*>(request);
      auto* out = static_cast<CoreScanListReply*>(reply);
      // Counted before the arguments are checked, so refused calls are included.
      ++impl.stats.listCalls;
      if (in == nullptr || out == nullptr) return kErrBadRequest;
      const std::vector<PatternFile> files = impl.ListingLocked();
      // With no capacity or no array only the count is returned, so a caller can ask for the size
      // first and for the entries after.
      if (in->iCapacity > 0 && in->pEntries != nullptr) {
        const size_t written = std::min(files.size(), static_cast<size_t>(in->iCapacity));
        for (size_t i = 0; i < written; ++i) {
          CoreScanPatternEntry& entry = in->pEntries[i];
          entry.uiReserved = static_cast<uint32_t>(i);
          // Longer paths are cut to leave room for the terminator.
          const size_t units = std::min(files[i].path.size(), kPathUnits - 1);
          std::memcpy(entry.szPath, files[i].path.data(), units * sizeof(char16_t));
          entry.szPath[units] = u'\0';
        }
      }
      // The real count, which may exceed the capacity when files came since it was asked.
      out->pEntries = in->pEntries;
      out->iCount = static_cast<int32_t>(std::min<size_t>(files.size(), INT32_MAX));
      return kOk;
    }
    case kCoreScanFuncPatternVersion: {
      auto* in = static_cast<CoreScanVersionRequest*>(request);
      auto* out = static_cast<CoreScanVersionReply*>(reply);
      ++impl.stats.versionCalls;
      if (in == nullptr || out == nullptr || in->pszPath == nullptr) return kErrBadRequest;
      // The scan stops at kPathUnits. A path with no terminator by then is one unit longer than
      // the longest listed form and so matches nothing.
      size_t length = 0;
      while (length < kPathUnits && in->pszPath[length] != u'\0') ++length;
      const std::u16string path(in->pszPath, length);
      // Recorded before the context check, so queries with a closed or unknown context appear in
      // the statistics as well.
      impl.stats.versionQueries.push_back(path);
      if (impl.openContexts.count(in->ullEngineContext) == 0) return kErrBadRequest;
      for (const PatternFile& file : impl.ListingLocked()) {
        // Compares with the path as the listing cut it, so a caller can pass back a shortened
        // entry. If two long paths share that beginning, the first one listed answers.
        if (file.path.substr(0, kPathUnits - 1) == path) {
          out->uiVersion = file.version;
          return kOk;
        }
      }
      return kErrBadRequest;
    }
    default:
      return kErrUnknownFunction;
  }
}

std::shared_ptr<CoreScanManager> AddCoreScanManager(Organizer& organizer) {
  auto manager = std::make_shared<CoreScanManager>();
  organizer.AddService(kCoreScanManagerId, manager);
  return manager;
}

}  // namespace tarnref
