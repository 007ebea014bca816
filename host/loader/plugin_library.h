// The plug-in library as the host platform loads it: the file, its ten exports. Used by
// the command-line host and the integration tests.
#pragma once

#include <cstdint>
#include <string>

#include "base/dynlib.h"
#include "rtscache/rtscache_exports.h"

namespace tarnref {

struct PluginExports {
  RTS_Fn_Initialize* Initialize = nullptr;
  RTS_Fn_PostInitialize* PostInitialize = nullptr;
  RTS_Fn_PreUninitialize* PreUninitialize = nullptr;
  RTS_Fn_Uninitialize* Uninitialize = nullptr;
  RTS_Fn_OnNotify* OnNotify = nullptr;
  RTS_Fn_QueryInterface* QueryInterface = nullptr;
  RTS_Fn_Release* Release = nullptr;
  RTS_Fn_GetModuleID* GetModuleID = nullptr;
  RTS_Fn_GetModuleVersion* GetModuleVersion = nullptr;
  RTS_Fn_CallFunc* CallFunc = nullptr;
};

class PluginLibrary {
 public:
  PluginLibrary() = default;
  ~PluginLibrary();
  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  // Loads exactly the file at path and resolves every export; on failure nothing stays
  // loaded and *error says what is missing.
  bool Load(const std::u16string& path, std::string* error);
  void Unload();
  const PluginExports& Exports() const { return m_exports; }

 private:
  base::LibraryHandle m_library = nullptr;
  PluginExports m_exports;
};

}  // namespace tarnref
