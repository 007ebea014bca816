// The process's console and standard output.
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace platform {

// True when the process's standard output is an interactive terminal.
bool StdoutIsTerminal();

// Sends the process's standard output (of every module in the process) to a file for
// the lifetime of the object, for a call that prints what the caller wants kept off its
// own output. Buffered output is flushed on both switches.
class StdoutRedirect {
 public:
  StdoutRedirect() = default;
  ~StdoutRedirect();
  StdoutRedirect(const StdoutRedirect&) = delete;
  StdoutRedirect& operator=(const StdoutRedirect&) = delete;

  // Appends to the file, created when missing; fails (output unchanged) when it cannot
  // be opened.
  Status To(const std::u16string& path);
  // Back to the output from before To; nothing when not redirected.
  void Restore();

 private:
  intptr_t m_saved = -1;
};

}  // namespace platform
