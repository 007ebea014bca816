/*
 * Takes the plug-in library through its life by its exports and sends it scan requests. The
 * constructor prepares organizer and settings before loading; Start, Run and Stop follow in that
 * order, and the destructor stops a plug-in still started. PatternEngine adds a scan manager to
 * the same organizer.
 */
#include "support/plugin_host.h"

#include <fstream>

#include "rtscache/rtscache_ids.h"
#include "support/plugin_settings.h"
#include "tarnref/install.h"

#ifndef RTS_PLUGIN_PATH
#error "RTS_PLUGIN_PATH names the built plug-in library"
#endif

namespace rtstest {

namespace {

std::u16string PluginPath() {
  // Each byte becomes one UTF-16 unit, so the path has to be ASCII.
  const std::string narrow = RTS_PLUGIN_PATH;
  return std::u16string(narrow.begin(), narrow.end());
}

}  // namespace

PluginHost::PluginHost()
    : m_organizer(std::make_unique<tarnref::Organizer>()), m_config(tarnref::AddConfigService(*m_organizer)) {
  SetShippedSettings(*m_config);
  std::string error;
  if (!m_library.Load(PluginPath(), &error)) ADD_FAILURE() << error;
}

PluginHost::~PluginHost() {
  if (m_started) Stop();
  // Detached before unloading, because the organizer was given the library's CallFunc pointer.
  m_organizer->DetachPlugin();
  m_library.Unload();
}

int32_t PluginHost::Start() {
  EXPECT_EQ(Exports().Initialize(m_organizer->Table()), RTS_OK);
  const int32_t result = Exports().PostInitialize();
  m_organizer->AttachPlugin(Exports().CallFunc, Interface());
  // Set whatever PostInitialize returned, so that Uninitialize still runs after a failed start.
  m_started = true;
  return result;
}

void PluginHost::Run() { Exports().OnNotify(RTS_NOTIFY_STARTED, 0, nullptr); }

void PluginHost::Stop() {
  Exports().OnNotify(RTS_NOTIFY_STOP, 0, nullptr);
  Exports().PreUninitialize();
  EXPECT_EQ(Exports().Uninitialize(), RTS_OK);
  m_started = false;
}

PatternEngine::PatternEngine(PluginHost& host) : m_engine(tarnref::AddCoreScanManager(host.Organizer())) {
  m_engine->SetPatternFolder(m_folder.Path().u16string());
}

void PatternEngine::WritePattern(uint32_t version, const std::string& prefix) {
  // Old files go first, so that one version remains: 1234 leaves just "zdr$sig.1234".
  for (const auto& entry : std::filesystem::directory_iterator(m_folder.Path())) std::filesystem::remove(entry.path());
  std::ofstream(m_folder / (prefix + std::to_string(version))) << "pattern";
}

uint8_t ScanNeeded(PluginHost& host, const std::u16string& path) {
  FileCall scan(path);
  EXPECT_EQ(host.Call(RTS_FN_SCAN_DECISION, &scan.request, &scan.node), RTS_OK);
  return scan.node.bScanNeeded;
}

void ScanAndRecord(PluginHost& host, const std::u16string& path, bool clean, uint32_t scanCount) {
  FileCall scan(path);
  ASSERT_EQ(host.Call(RTS_FN_SCAN_DECISION, &scan.request, &scan.node), RTS_OK);
  // Set on the node function 8 filled, which function 9 then receives with the outcome.
  scan.node.bCacheResult = clean ? 1 : 0;
  scan.node.uiCountOfVirusScan = scanCount;
  ASSERT_EQ(host.Call(RTS_FN_RECORD_SCAN_RESULT, &scan.request, &scan.node), RTS_OK);
}

}  // namespace rtstest
