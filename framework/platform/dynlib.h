// Loading a dynamic library at run time and resolving its entry points by name.
#pragma once

#include <memory>
#include <string>

namespace platform {

class DynamicLibrary {
 public:
  ~DynamicLibrary();
  DynamicLibrary(const DynamicLibrary&) = delete;
  DynamicLibrary& operator=(const DynamicLibrary&) = delete;

  // A library at an explicit path. Null on failure, with the system's reason in *error.
  static std::unique_ptr<DynamicLibrary> OpenPath(const std::u16string& path, std::string* error = nullptr);
  // A library from a trusted place, never the current directory: Windows looks beside
  // the module that contains this code, POSIX asks the system loader by name.
  static std::unique_ptr<DynamicLibrary> OpenTrusted(const std::u16string& windowsName,
                                                     const std::string& posixName, std::string* error = nullptr);

  // Null when the library has no such entry point.
  void* Symbol(const char* name) const;

 private:
  explicit DynamicLibrary(void* handle) : m_handle(handle) {}
  void* m_handle;
};

}  // namespace platform
