// The writer's state shared by both backends, and whole-file writes over it.
#include "platform/file_io.h"

namespace platform {

void FileWriter::Opened(intptr_t handle, const std::u16string& path, const FileWriteOptions& options) {
  m_handle = handle;
  m_options = options;
  m_path = path;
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
