/*
 * Opens the history file, appends one line to it and reports the first of the two steps that
 * fails, on the given stream and as false.
 */
#include "rtscache_host/run_history.h"

#include "platform/file_io.h"
#include "platform/status.h"
#include "platform/text.h"

namespace rtshost {

bool AppendHistory(const HostLayout& layout, const std::string& line, std::ostream& err, const char* program) {
  platform::AppendFile history;
  const std::string text = line + "\n";
  platform::Status appended = history.Open(layout.history);
  // Append runs only on an open file, so a failed open keeps its own reason.
  if (appended.IsOk() && !history.Append(text.data(), text.size())) appended = platform::SystemFailure(layout.history);
  if (!appended.IsOk()) {
    err << program << ": cannot append to " << platform::ShownNameUtf8(layout.history) << ": "
        << platform::Utf16ToUtf8(appended.Reason()) << "\n";
    return false;
  }
  return true;
}

}  // namespace rtshost
