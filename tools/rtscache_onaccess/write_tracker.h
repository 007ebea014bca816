// The files written since their last clean scan, as the kernel reported the writes.
//
// A write makes the file's next open a scan whatever the cache answers; the plug-in's
// record stays, so that its write tracking (rapid writes, write exceptions) sees every
// write session. A scan clears the file only when no write was reported after the scan
// began: each write takes the next number of one sequence, and a scan remembers the
// number current before it looked at the file.
//
// A write session runs from a file's first write after a close-for-writing (or after
// its scan) to its next close-for-writing: the plug-in hears of each session once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

namespace rtsonaccess {

class WriteTracker {
 public:
  explicit WriteTracker(size_t limit) : m_limit(limit) {}

  // The sequence number now, taken before a decision looks at the file.
  uint64_t Now() const;
  // A write (modify) or the end of one (closes). True when it opens a write session,
  // which the plug-in is told of. Past the limit of tracked files, *full is set: the
  // caller forgets every verdict and calls Clear.
  bool Written(const std::u16string& path, bool modified, bool closes, bool* full);
  // A write reported that no clean scan has covered yet.
  bool Pending(const std::u16string& path) const;
  // A clean scan that began at sequence number since: true when it covers every write
  // reported (the file is no longer pending); false when a write came after since.
  bool Covered(const std::u16string& path, uint64_t since);
  void Clear();
  size_t Size() const;

 private:
  struct Entry {
    uint64_t lastWrite = 0;
    uint64_t coveredUpTo = 0;
    bool sessionOpen = false;
  };

  const size_t m_limit;
  mutable std::mutex m_mutex;
  uint64_t m_sequence = 0;                            // GUARDED_BY(m_mutex)
  std::unordered_map<std::u16string, Entry> m_files;  // GUARDED_BY(m_mutex)
};

}  // namespace rtsonaccess
