// A process apart from the test that opens, reads and writes files, so the on-access
// host (which never waits on its own process) decides its opens.
//
//   onaccess_probe RESULTS read PATH | exec PATH | append PATH TEXT | write PATH TEXT ...
//
// exec runs the file (posix_spawn reports the exec's own error: EPERM when refused).
// Each step appends one line to RESULTS: "<step> <path> ok" or "<step> <path> error
// <errno>". The results file lies outside the watched folders.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <string>

extern char** environ;

namespace {

int ReadAll(const char* path) {
  std::FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return errno;
  char buffer[4096];
  while (std::fread(buffer, 1, sizeof(buffer), file) == sizeof(buffer)) {
  }
  const int failed = std::ferror(file) ? EIO : 0;
  std::fclose(file);
  return failed;
}

int WriteAll(const char* path, const char* mode, const std::string& text) {
  std::FILE* file = std::fopen(path, mode);
  if (file == nullptr) return errno;
  const bool ok = std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && ok ? 0 : EIO;
}

int Exec(const char* path) {
  pid_t child = 0;
  char* const argv[] = {const_cast<char*>(path), nullptr};
  const int failed = posix_spawn(&child, path, nullptr, nullptr, argv, environ);
  if (failed != 0) return failed;
  int status = 0;
  waitpid(child, &status, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::FILE* results = std::fopen(argv[1], "ab");
  if (results == nullptr) return 3;
  for (int i = 2; i < argc;) {
    const std::string step = argv[i];
    if (i + 1 >= argc) return 2;
    const char* path = argv[i + 1];
    int error = 0;
    if (step == "read") {
      error = ReadAll(path);
      i += 2;
    } else if (step == "exec") {
      error = Exec(path);
      i += 2;
    } else if ((step == "append" || step == "write") && i + 2 < argc) {
      error = WriteAll(path, step == "append" ? "ab" : "wb", argv[i + 2]);
      i += 3;
    } else {
      return 2;
    }
    if (error == 0) {
      std::fprintf(results, "%s %s ok\n", step.c_str(), path);
    } else {
      std::fprintf(results, "%s %s error %d\n", step.c_str(), path, error);
    }
    std::fflush(results);
  }
  std::fclose(results);
  return 0;
}
