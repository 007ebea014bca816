#include <dlfcn.h>

#include "platform/dynlib.h"
#include "platform/file.h"

namespace platform {

namespace {

std::unique_ptr<DynamicLibrary> Open(const std::string& name, std::string* error,
                                     std::unique_ptr<DynamicLibrary> (*make)(void*)) {
  void* handle = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    if (error != nullptr) {
      const char* reason = dlerror();
      *error = reason != nullptr ? reason : "dlopen failed";
    }
    return nullptr;
  }
  return make(handle);
}

}  // namespace

DynamicLibrary::~DynamicLibrary() {
  if (m_handle != nullptr) dlclose(m_handle);
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::OpenPath(const std::u16string& path, std::string* error) {
  // A name without a separator would make dlopen search; an explicit path never does.
  std::string native = NativePath(path);
  if (native.find('/') == std::string::npos) native = "./" + native;
  return Open(native, error, [](void* h) { return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(h)); });
}

std::unique_ptr<DynamicLibrary> DynamicLibrary::OpenTrusted(const std::u16string& /*windowsName*/,
                                                           const std::string& posixName, std::string* error) {
  // A bare name: the system loader's search (rpath, the loader cache, system folders).
  return Open(posixName, error, [](void* h) { return std::unique_ptr<DynamicLibrary>(new DynamicLibrary(h)); });
}

void* DynamicLibrary::Symbol(const char* name) const { return m_handle == nullptr ? nullptr : dlsym(m_handle, name); }

}  // namespace platform
