#include <dlfcn.h>

#include <cstring>

#include "base/dynlib.h"
#include "base/system.h"
#include "base/utf.h"

namespace base {

namespace {

// dlopen with the reason of a failure; the text is thread-local in glibc, so it is
// read at once.
LibraryHandle Open(const std::string& file, std::u16string* error) {
  void* library = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr && error != nullptr) {
    const char* reason = dlerror();
    *error = reason != nullptr ? Utf8ToUtf16(reason, std::strlen(reason)) : u"cannot load " + Utf8ToUtf16(file);
  }
  return library;
}

}  // namespace

LibraryHandle LoadLibraryBesideModule(const char16_t* /*moduleFileName*/, const char16_t* systemName,
                                      std::u16string* error) {
  const std::string name = NativePath(systemName != nullptr ? systemName : u"");
  // A name with a folder would bypass the loader's search and could point anywhere.
  if (name.empty() || name.find('/') != std::string::npos) {
    if (error != nullptr) *error = u"not a bare library name: " + Utf8ToUtf16(name);
    return nullptr;
  }
  return Open(name, error);
}

LibraryHandle LoadLibraryFromPath(const std::u16string& path, std::u16string* error) {
  std::string file = NativePath(path);
  if (file.empty()) {
    if (error != nullptr) *error = u"empty library path";
    return nullptr;
  }
  // dlopen searches for a name without '/': make it a path.
  if (file.find('/') == std::string::npos) file.insert(0, "./");
  return Open(file, error);
}

bool RestrictLibrarySearch() { return true; }

void* FindLibrarySymbol(LibraryHandle library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return dlsym(library, name);
}

void UnloadLibrary(LibraryHandle library) {
  if (library != nullptr) dlclose(library);
}

}  // namespace base
