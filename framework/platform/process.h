// Child processes: starting a program, ending it at once, waiting for it. For tests and
// tools that must run a program again and stop it the hard way (crash consistency);
// the plug-in itself never starts a process. POSIX backend only so far, except
// CurrentProcessId, ProcessRunning and CurrentProgram.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace platform {

// A started child; kNoProcess when none.
using ProcessId = int64_t;
constexpr ProcessId kNoProcess = -1;

// Runs the program at path (UTF-8) with the arguments after the program's own name.
ProcessId StartProcess(const std::string& path, const std::vector<std::string>& arguments);
// Ends the child at once, without letting it run any code of its own (SIGKILL).
bool KillProcess(ProcessId process);
// Asks the child to stop (SIGTERM): it runs its own shutdown.
bool AskProcessToStop(ProcessId process);
// Waits for the child to end. True with its exit code when it returned; false when a
// signal ended it or the wait failed.
bool WaitProcess(ProcessId process, int* exitCode);
// The id of the calling process.
uint32_t CurrentProcessId();
// False only when no process with the id runs; one we may not signal runs.
bool ProcessRunning(uint32_t id);
// The file of the running program, a full path (UTF-8); empty when the system does not
// tell.
std::string CurrentProgram();

}  // namespace platform
