/*
 * Loads the built plug-in library and drives it through its exported functions, with short helpers
 * for scan calls. PluginHost fills the configuration before Start hands the organizer's table to
 * the library; Stop or the destructor takes it down again. ScanRequest owns the path and the
 * zeroed request and node that Call passes on, and ScanNeeded and ScanAndRecord build one for each
 * use.
 */
#include "integration/plugin_host.h"

#include <atomic>
#include <cstring>
#include <random>

#include "rtscache/rtscache_ids.h"
#include "tarnref/install.h"

#ifndef RTS_PLUGIN_PATH
#error "RTS_PLUGIN_PATH names the built plug-in library"
#endif

namespace rtstest {

namespace {

std::u16string PluginPath() {
  // Each char becomes one char16_t without decoding, so the path has to be plain ASCII.
  const std::string narrow = RTS_PLUGIN_PATH;
  return std::u16string(narrow.begin(), narrow.end());
}

}  // namespace

TempFolder::TempFolder() {
  // The counter tells apart folders made in one process; the random number tells apart processes
  // running side by side.
  static std::atomic<unsigned> counter{0};
  std::random_device random;
  m_path = std::filesystem::temp_directory_path() /
           ("rtscache-test-" + std::to_string(random()) + "-" + std::to_string(counter++));
  std::filesystem::create_directories(m_path);
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(m_path, ignored);
}

PluginHost::PluginHost()
    : m_organizer(std::make_unique<tarnref::Organizer>()), m_config(tarnref::AddConfigService(*m_organizer)) {
  m_config->SetValue(RTS_CFG_FILE_COPY_CACHE_ENABLE, true);
  m_config->SetValue(RTS_CFG_WRITE_EXCEPTION_TIME_COUNT, uint32_t{200});
  m_config->SetValue(RTS_CFG_WRITE_EXCEPTION_THRESHOLD, uint32_t{5});
  m_config->SetValue(RTS_CFG_WRITE_EXCEPTION_TIME_RESET, uint32_t{1500});
  m_config->SetValue(RTS_CFG_CACHE_ENTRY_DEEP, uint32_t{50});
  m_config->SetValue(RTS_CFG_CACHE_SERIALIZE_ENABLE, true);
  m_config->SetValue(RTS_CFG_VIRUS_SCAN_THRESHOLDS, std::u16string(u"5, 0; 10, 1; 15, 2; -1, 14"));
  m_config->SetValue(RTS_CFG_THRESHOLD_MODE_ENABLE, false);
  std::string error;
  // A failed load is recorded but does not stop construction, so the test body still runs.
  if (!m_library.Load(PluginPath(), &error)) ADD_FAILURE() << error;
}

// The order matters: the organizer holds the library's CallFunc, so it has to let go before the
// library is unloaded. A host that was already stopped is not stopped twice.
PluginHost::~PluginHost() {
  if (m_started) Stop();
  m_organizer->DetachPlugin();
  m_library.Unload();
}

int32_t PluginHost::Start() {
  EXPECT_EQ(Exports().Initialize(m_organizer->Table()), 0x20ff0000);
  const int32_t result = Exports().PostInitialize();
  m_organizer->AttachPlugin(Exports().CallFunc, Interface());
  // Set whatever PostInitialize returned, so the destructor calls Stop after an unsuccessful start
  // as well.
  m_started = true;
  return result;
}

void PluginHost::Run() { Exports().OnNotify(4106, 0, nullptr); }

void PluginHost::Stop() {
  Exports().OnNotify(4104, 0, nullptr);
  Exports().PreUninitialize();
  EXPECT_EQ(Exports().Uninitialize(), 0x20ff0000);
  m_started = false;
}

// The request points into this object's own path, so the object must outlive the calls made with
// it. Lengths count char16_t units, not bytes: "tool.zip" is 8 units but 16 bytes to copy.
ScanRequest::ScanRequest(std::u16string p, std::u16string baseName) : path(std::move(p)) {
  std::memset(&request, 0, sizeof(request));
  request.pszFullPath = path.c_str();
  request.uiFullPathLength = static_cast<uint32_t>(path.size());
  std::memcpy(request.szBaseName, baseName.data(), baseName.size() * sizeof(char16_t));
  request.uiBaseNameLength = static_cast<uint32_t>(baseName.size());
  ResetNode();
}

void ScanRequest::ResetNode() { std::memset(&node, 0, sizeof(node)); }

uint8_t ScanNeeded(PluginHost& host, const std::u16string& path) {
  ScanRequest scan(path);
  EXPECT_EQ(host.Call(8, &scan.request, &scan.node), 0x20ff0000);
  return scan.node.bScanNeeded;
}

// The node filled by call 8 goes on to call 9 with the verdict added. An ASSERT here leaves this
// helper but not the test that called it.
void ScanAndRecord(PluginHost& host, const std::u16string& path, bool clean, uint32_t scanCount) {
  ScanRequest scan(path);
  ASSERT_EQ(host.Call(8, &scan.request, &scan.node), 0x20ff0000);
  scan.node.bCacheResult = clean ? 1 : 0;
  scan.node.uiCountOfVirusScan = scanCount;
  ASSERT_EQ(host.Call(9, &scan.request, &scan.node), 0x20ff0000);
}

}  // namespace rtstest
