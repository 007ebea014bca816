// The plug-in library as the host platform loads it: the file, its ten exports. Used by
// the command-line host and the integration tests.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dynlib.h"
#include "pluggable/plugin_identity.h"
#include "tarn/tarn_types.h"

namespace tarnref {

struct PluginExports {
  int32_t (*Initialize)(SPluginInterfaceOrganizer*) = nullptr;
  int32_t (*PostInitialize)() = nullptr;
  int32_t (*PreUninitialize)() = nullptr;
  int32_t (*Uninitialize)() = nullptr;
  int32_t (*OnNotify)(uint32_t, uintptr_t, void*) = nullptr;
  void* (*QueryInterface)(uint32_t) = nullptr;
  void (*Release)(void*) = nullptr;
  uint32_t (*GetModuleID)() = nullptr;
  void (*GetModuleVersion)(VersionInfo*) = nullptr;
  int32_t (*CallFunc)(void*, uint32_t, void*, void*) = nullptr;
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
  platform::LibraryHandle m_library = nullptr;
  PluginExports m_exports;
};

}  // namespace tarnref
