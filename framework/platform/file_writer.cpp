// The writer's state shared by both backends, and whole-file writes over it.
#include <atomic>
#include <string>

#include "platform/file_io.h"
#include "platform/process.h"
#include "platform/text.h"

namespace platform {

namespace {

std::atomic<uint32_t> g_siblingCounter{0};

}  // namespace

// Process id and counter together keep names apart: the id between processes, the atomic fetch_add
// between threads of one. For cache.dat in process 812 with the counter at 3 the name is
// cache.dat.812-3.tmp.
std::u16string UniqueSiblingName(const std::u16string& path) {
  const std::string suffix =
      "." + std::to_string(CurrentProcessId()) + "-" + std::to_string(g_siblingCounter.fetch_add(1)) + ".tmp";
  return path + Utf8ToUtf16(suffix);
}

void FileWriter::Opened(intptr_t handle, const std::u16string& path, const std::u16string& writing,
                        const FileWriteOptions& options) {
  m_handle = handle;
  m_options = options;
  m_path = path;
  m_writing = writing;
  m_written = 0;
  m_failure = Status();
  // Asked once per opened file, so a pending write failure is used up here even when no Write
  // follows.
  m_failWrite = fault::ShouldFail(fault::FileOp::kWrite);
}

Status WriteWholeFile(const std::u16string& path, const void* data, size_t size, const FileWriteOptions& options) {
  FileWriter file;
  Status status = file.Open(path, options);
  // Empty content skips Write, so data may be null when size is 0; Finish still runs and puts the
  // empty file in place.
  if (status.IsOk() && size != 0) status = file.Write(data, size);
  // Returning without Finish leaves the cleanup to the writer's destructor: a replacement's own
  // name is deleted, but a createNew file keeps its partial content for the caller to delete.
  if (!status.IsOk()) return status;
  return file.Finish();
}

}  // namespace platform
