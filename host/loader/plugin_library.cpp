/*
 * Opens a plug-in library and turns its named exports into typed function pointers, all or
 * nothing. Load drops any earlier library first, then looks up every name and collects the ones
 * not found; a single missing name unloads the file again. Pointers taken from Exports() are
 * usable only until the next Load, Unload or destruction.
 */
#include "loader/plugin_library.h"

#include "base/utf.h"

namespace tarnref {

namespace {

template <typename Fn>
bool Resolve(base::LibraryHandle library, const char* name, Fn*& out, std::string* missing) {
  // Fn comes from the member passed as out, so the compiler cannot check that the export really
  // has that signature.
  out = reinterpret_cast<Fn*>(base::FindLibrarySymbol(library, name));
  if (out == nullptr) {
    if (!missing->empty()) *missing += ", ";
    *missing += name;
  }
  return out != nullptr;
}

}  // namespace

PluginLibrary::~PluginLibrary() { Unload(); }

bool PluginLibrary::Load(const std::u16string& path, std::string* error) {
  Unload();
  std::u16string reason;
  m_library = base::LoadLibraryFromPath(path, &reason);
  if (m_library == nullptr) {
    *error = "cannot load the plug-in library " + base::Utf16ToUtf8(path) + ": " + base::Utf16ToUtf8(reason);
    return false;
  }
  std::string missing;
  base::LibraryHandle lib = m_library;
  Resolve(lib, "Plugin_Interface_Initialize", m_exports.Initialize, &missing);
  Resolve(lib, "Plugin_Interface_PostInitialize", m_exports.PostInitialize, &missing);
  Resolve(lib, "Plugin_Interface_PreUninitialize", m_exports.PreUninitialize, &missing);
  Resolve(lib, "Plugin_Interface_Uninitialize", m_exports.Uninitialize, &missing);
  Resolve(lib, "Plugin_Interface_OnNotify", m_exports.OnNotify, &missing);
  Resolve(lib, "Plugin_Interface_QueryInterface", m_exports.QueryInterface, &missing);
  Resolve(lib, "Plugin_Interface_Release", m_exports.Release, &missing);
  Resolve(lib, "Plugin_Interface_GetModuleID", m_exports.GetModuleID, &missing);
  Resolve(lib, "Plugin_Interface_GetModuleVersion", m_exports.GetModuleVersion, &missing);
  Resolve(lib, "Plugin_Interface_CallFunc", m_exports.CallFunc, &missing);
  // Tested after all lookups, so one error names every absent export.
  if (!missing.empty()) {
    *error = base::Utf16ToUtf8(path) + " is not the scan cache plug-in: it does not export " + missing;
    Unload();
    return false;
  }
  return true;
}

void PluginLibrary::Unload() {
  base::UnloadLibrary(m_library);
  m_library = nullptr;
  // Clears the pointers too, since they would otherwise lead into unloaded code.
  m_exports = PluginExports();
}

}  // namespace tarnref
