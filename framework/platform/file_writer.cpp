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
  m_failed = false;
  m_failWrite = fault::ShouldFail(fault::FileOp::kWrite);
}

FileWriteStatus WriteWholeFile(const std::u16string& path, const void* data, size_t size,
                               const FileWriteOptions& options) {
  FileWriter file;
  const FileWriteStatus opened = file.Open(path, options);
  if (opened != FileWriteStatus::kOk) return opened;
  if (size != 0 && !file.Write(data, size)) return FileWriteStatus::kWriteFailed;
  return file.Finish();
}

}  // namespace platform
