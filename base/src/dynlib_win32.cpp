#include <vector>

#include "base/dynlib.h"
#include "base/system.h"
#include "base/windows_api.h"

namespace base {

namespace {

void Fail(std::u16string* error, const char16_t* what) {
  const DWORD code = GetLastError();
  if (error != nullptr) *error = std::u16string(what) + u": " + ErrorText(code);
  SetLastError(code);
}

// The full path of path: the loader then never searches for the library itself, and
// what it imports comes from its own folder and System32 only (the DLL_LOAD_DIR flag is
// defined for full paths only).
bool FullPath(const std::u16string& path, std::u16string* full) {
  const DWORD needed = GetFullPathNameW(win32::Wide(path), 0, nullptr, nullptr);
  if (needed == 0) return false;
  std::vector<wchar_t> buffer(needed);
  const DWORD written = GetFullPathNameW(win32::Wide(path), needed, buffer.data(), nullptr);
  if (written == 0 || written >= needed) return false;
  full->assign(win32::Utf16(buffer.data()), written);
  return true;
}

// The folder, with its trailing separator, of the module (DLL or program) that holds
// this code.
bool OwnModuleFolder(std::u16string* folder) {
  HMODULE module = nullptr;
  const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if (!GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(&OwnModuleFolder), &module)) return false;
  std::vector<wchar_t> buffer(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(module, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return false;
    if (length < buffer.size()) {
      const std::u16string path(win32::Utf16(buffer.data()), length);
      const size_t separator = path.find_last_of(u"\\/");
      if (separator == std::u16string::npos) return false;
      folder->assign(path, 0, separator + 1);
      return true;
    }
    if (buffer.size() >= 32768) return false;  // longer than any Windows path
    buffer.resize(buffer.size() * 2);
  }
}

LibraryHandle LoadFullPath(const std::u16string& path, std::u16string* error) {
  std::u16string full;
  if (!FullPath(path, &full)) {
    Fail(error, u"no full path for the library");
    return nullptr;
  }
  HMODULE library =
      LoadLibraryExW(win32::Wide(full), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (library == nullptr) Fail(error, u"cannot load the library");
  return library;
}

}  // namespace

LibraryHandle LoadLibraryBesideModule(const char16_t* moduleFileName, const char16_t* /*systemName*/,
                                      std::u16string* error) {
  const std::u16string name = moduleFileName != nullptr ? moduleFileName : u"";
  // A name with a folder would leave the module's folder.
  if (name.empty() || name.find_first_of(u"\\/:") != std::u16string::npos) {
    SetLastError(ERROR_INVALID_NAME);
    if (error != nullptr) *error = u"not a bare library name: " + name;
    return nullptr;
  }
  std::u16string folder;
  if (!OwnModuleFolder(&folder)) {
    Fail(error, u"cannot find the module's folder");
    return nullptr;
  }
  return LoadFullPath(folder + name, error);
}

LibraryHandle LoadLibraryFromPath(const std::u16string& path, std::u16string* error) {
  if (path.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    if (error != nullptr) *error = u"empty library path";
    return nullptr;
  }
  return LoadFullPath(path, error);
}

bool RestrictLibrarySearch() {
  return SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32) != 0;
}

void* FindLibrarySymbol(LibraryHandle library, const char* name) {
  if (library == nullptr || name == nullptr) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void UnloadLibrary(LibraryHandle library) {
  if (library != nullptr) FreeLibrary(static_cast<HMODULE>(library));
}

}  // namespace base
