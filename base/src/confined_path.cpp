// The roots of confined paths, shared by both backends.
#include "base/confined_path.h"

#include <algorithm>
#include <atomic>
#include <mutex>

#include "base/system.h"

namespace base {

namespace {

#ifdef _WIN32
constexpr bool kFoldCase = true;
bool IsSeparator(char c) { return c == '\\' || c == '/'; }
#else
constexpr bool kFoldCase = false;
bool IsSeparator(char c) { return c == '/'; }
#endif

// Added at start-up and read on every file operation, from many threads: the slots
// below the count are never written again (but by ClearConfinedRoots, in tests), so
// readers take no lock.
constexpr size_t kMaxRoots = 256;
struct Roots {
  std::mutex mutex;                // the writers'
  std::string folders[kMaxRoots];  // absolute, native
  std::atomic<size_t> count{0};
};

Roots& TheRoots() {
  static Roots roots;
  return roots;
}

char Fold(char c) { return kFoldCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when path is root or lies beneath it.
bool Beneath(const std::string& path, const std::string& root) {
  if (path.size() <= root.size()) return false;
  for (size_t i = 0; i < root.size(); ++i) {
    if (IsSeparator(root[i]) ? !IsSeparator(path[i]) : Fold(root[i]) != Fold(path[i])) return false;
  }
  return IsSeparator(path[root.size()]) || IsSeparator(root.back());
}

}  // namespace

void AddConfinedRoot(const std::u16string& root) {
  const std::string folder = confined_detail::Absolute(NativePath(root));
  if (folder.empty()) return;
  Roots& roots = TheRoots();
  std::lock_guard<std::mutex> guard(roots.mutex);
  const size_t count = roots.count.load(std::memory_order_relaxed);
  if (count == kMaxRoots || std::find(roots.folders, roots.folders + count, folder) != roots.folders + count) return;
  roots.folders[count] = folder;
  roots.count.store(count + 1, std::memory_order_release);
}

void ClearConfinedRoots() {
  Roots& roots = TheRoots();
  std::lock_guard<std::mutex> guard(roots.mutex);
  roots.count.store(0, std::memory_order_release);
}

bool AnyConfinedRoot() { return TheRoots().count.load(std::memory_order_acquire) != 0; }

namespace confined_detail {

std::string FindRoot(const std::string& nativePath, std::string* rest) {
  Roots& roots = TheRoots();
  const size_t count = roots.count.load(std::memory_order_acquire);
  if (count == 0) return std::string();
  const std::string path = Absolute(nativePath);
  const std::string* found = nullptr;
  for (size_t i = 0; i < count; ++i) {
    const std::string& root = roots.folders[i];
    if (Beneath(path, root) && (found == nullptr || root.size() > found->size())) found = &root;
  }
  if (found == nullptr) return std::string();
  *rest = path.substr(found->size());
  return *found;
}

bool SplitLevels(const std::string& rest, std::vector<std::string>* levels) {
  levels->clear();
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = start;
    while (end < rest.size() && !IsSeparator(rest[end])) ++end;
    const std::string level = rest.substr(start, end - start);
    if (level == "..") return false;
    if (!level.empty() && level != ".") levels->push_back(level);
    start = end + 1;
  }
  return true;
}

}  // namespace confined_detail

}  // namespace base
