/*
 * Starts, probes, signals and waits for processes by id, and names the current one. An id from
 * StartProcess goes to WaitProcess, which also reaps the child.
 */
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/process.h"

namespace platform {

ProcessId StartProcess(const std::string& path, const std::vector<std::string>& arguments) {
  // Everything execv needs is made before the fork: the child only calls exec.
  std::vector<std::string> owned;
  owned.reserve(arguments.size() + 1);
  owned.push_back(path);
  owned.insert(owned.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  argv.reserve(owned.size() + 1);
  for (std::string& a : owned) argv.push_back(&a[0]);
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid < 0) return kNoProcess;
  if (pid == 0) {
    execv(path.c_str(), argv.data());
    // Reached only when execv fails: the parent has an id all the same and sees exit code 127 from
    // WaitProcess.
    _exit(127);
  }
  return pid;
}

// Signal 0 only tests, and EPERM means the process exists but may not be signalled. Id 0 is
// refused because kill takes it for the caller's process group.
bool ProcessRunning(uint32_t id) {
  if (id == 0 || id > static_cast<uint32_t>(INT_MAX)) return false;
  return kill(static_cast<pid_t>(id), 0) == 0 || errno == EPERM;
}

bool KillProcess(ProcessId process) { return process > 0 && kill(static_cast<pid_t>(process), SIGKILL) == 0; }

bool AskProcessToStop(ProcessId process) { return process > 0 && kill(static_cast<pid_t>(process), SIGTERM) == 0; }

bool WaitProcess(ProcessId process, int* exitCode) {
  if (process <= 0) return false;
  int status = 0;
  pid_t waited;
  do {
    waited = waitpid(static_cast<pid_t>(process), &status, 0);
  } while (waited < 0 && errno == EINTR);
  // A process ended by a signal has no exit code and gives false, though it has been reaped.
  if (waited < 0 || !WIFEXITED(status)) return false;
  if (exitCode != nullptr) *exitCode = WEXITSTATUS(status);
  return true;
}

uint32_t CurrentProcessId() { return static_cast<uint32_t>(getpid()); }

std::string CurrentProgram() {
  char buffer[PATH_MAX];
  // readlink writes no terminator, hence the length.
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

}  // namespace platform
