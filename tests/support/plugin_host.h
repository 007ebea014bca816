// Loads the built plug-in library the way the host does — dynamic loading and the ten
// exports — with the reference host's organizer, and helps tests drive it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "loader/plugin_library.h"
#include "rtscache/rtscache.h"
#include "support/file_call.h"
#include "support/installed_folder.h"
#include "support/temp_folder.h"
#include "tarn/tarn_types.h"
#include "tarnref/config_service.h"
#include "tarnref/core_scan_manager.h"
#include "tarnref/organizer.h"

class IRTSCacheInterface;

namespace rtstest {

using tarnref::PluginExports;

// One loaded copy of the plug-in; unloading it resets its module-wide state.
class PluginHost {
 public:
  PluginHost();
  ~PluginHost();

  const PluginExports& Exports() const { return m_library.Exports(); }
  tarnref::Organizer& Organizer() { return *m_organizer; }
  // The host's configuration service, holding the eight settings at their shipped values.
  tarnref::ConfigService& Config() { return *m_config; }

  // Initialize + PostInitialize with the organizer; attaches the plug-in for event
  // delivery. Returns the PostInitialize result.
  int32_t Start();
  // Notification 4106: events are acted on.
  void Run();
  // Notification 4104, PreUninitialize, Uninitialize.
  void Stop();
  void* Interface() { return Exports().QueryInterface(RTS_INTERFACE_ID); }
  int32_t Call(uint32_t funcID, void* request, void* reply) {
    return Exports().CallFunc(Interface(), funcID, request, reply);
  }
  // The service object behind the interface pointer, for a test that looks past the
  // exports (a host never does): the one place the integration tests leave the boundary.
  IRTSCacheInterface* ServiceForTest() { return static_cast<IRTSCacheInterface*>(Interface()); }

 private:
  tarnref::PluginLibrary m_library;
  std::unique_ptr<tarnref::Organizer> m_organizer;
  std::shared_ptr<tarnref::ConfigService> m_config;
  bool m_started = false;
};

// The reference core scan manager in the host's organizer, reading its pattern files from
// a folder of the test's own.
class PatternEngine {
 public:
  explicit PatternEngine(PluginHost& host);
  tarnref::CoreScanManager* operator->() const { return m_engine.get(); }
  const std::filesystem::path& Folder() const { return m_folder.Path(); }
  // The folder holds the one pattern file of this version: by default the virus pattern.
  void WritePattern(uint32_t version, const std::string& prefix = "zdr$sig.");

 private:
  TempFolder m_folder{"rtscache-patterns"};
  std::shared_ptr<tarnref::CoreScanManager> m_engine;
};

// Function 8 then, when given, function 9 with the outcome; returns bScanNeeded.
uint8_t ScanNeeded(PluginHost& host, const std::u16string& path);
void ScanAndRecord(PluginHost& host, const std::u16string& path, bool clean, uint32_t scanCount = 1);

}  // namespace rtstest
