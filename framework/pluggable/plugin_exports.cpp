// The ten exported entry points and the module's start-up and shutdown order.
#include "pluggable/plugin_exports.h"

#include <new>
#include <string>

#include "base/confined_path.h"
#include "common/log/log_record.h"
#include "common/result_codes.h"
#include "platform/file.h"
#include "platform/folder_trust.h"
#include "platform/text.h"
#include "pluggable/plugin_module.h"
#include "pluggable/plugin_registration.h"
#include "pluggable/rts_cache_interface.h"
#include "tarn/tarn_install.h"

namespace {
constexpr char16_t kLogSource[] = u"RTSCachePlugin";
}  // namespace

namespace rts {

SPluginInterfaceOrganizer* g_pPluginInterfaceOrganizer = nullptr;
CRTSCacheUtil* g_pRTSCacheUtil = nullptr;
IRTSCacheInterface* g_pRTSCacheInterface = nullptr;

std::u16string PrepareCacheFilePath() {
  std::u16string folder;
  if (!GetInstalledFolder(folder)) {
    RTS_LOG(3, "Can not get install folder and serialize file path.");
    return std::u16string();
  }
  // The installation folder is the host's to name; the levels beneath it are ours and
  // are reached as themselves: a link planted at backup\ or 30004\ is refused, never
  // followed (base/confined_path.h).
  base::AddConfinedRoot(folder);
  // The backup folder may not exist on a fresh installation: create both levels.
  const std::u16string backup = folder + u"\\backup\\";
  const std::u16string directory = backup + u"30004\\";
  // Folders that exist already are the usual case; a folder that cannot be made fails
  // the check below.
  platform::CreateDirectory(backup).IgnoreError();
  platform::CreateDirectory(directory).IgnoreError();
  // Whoever can write the folder, or replace one above it, can write verdicts: a cache
  // file there is neither loaded nor saved.
  const platform::FolderTrustVerdict trust = platform::CheckFolderTrust(directory);
  if (trust.trust != platform::FolderTrust::kTrusted) {
    RTS_LOG(5, "The cache file folder is not safe: ",
            platform::Utf8ToUtf16(platform::FolderTrustMessage(trust, "the folder", directory)));
    return std::u16string();
  }
  return directory + u"Cache.dat";
}

}  // namespace rts

using rts::g_pPluginInterfaceOrganizer;
using rts::g_pRTSCacheInterface;
using rts::g_pRTSCacheUtil;

extern "C" {

int32_t Plugin_Interface_Initialize(SPluginInterfaceOrganizer* organizer) {
  try {
    if (g_pPluginInterfaceOrganizer == nullptr) g_pPluginInterfaceOrganizer = organizer;
    if (g_pRTSCacheUtil == nullptr) {
      g_pRTSCacheUtil = new (std::nothrow) CRTSCacheUtil();
      if (g_pRTSCacheUtil == nullptr) return rts::kErrCannotStart;
    }
    if (g_pRTSCacheInterface != nullptr) return rts::kOkAlreadyInitialized;
    IRTSCacheInterface* service = g_pRTSCacheUtil->createInterface(g_pPluginInterfaceOrganizer);
    // A module without its service object cannot start, whatever existed before.
    if (service == nullptr) return rts::kErrCannotStart;
    g_pRTSCacheInterface = service;
    return rts::kOk;
  } catch (...) {
    return rts::kErrCannotStart;
  }
}

int32_t Plugin_Interface_PostInitialize(void) {
  try {
    if (g_pPluginInterfaceOrganizer == nullptr) {
      RTS_LOG(5, "g_pPluginInterfaceOrganizer is null");
      return rts::kErrCannotStart;
    }
    if (g_pRTSCacheInterface != nullptr) {
      const int32_t configResult = g_pRTSCacheInterface->LoadSystemConfig();
      if (configResult < 0) {
        RTS_LOG(3, "Load RealTime Scan cache config from SystemConfig failed .", configResult);
      }
    }
    const std::u16string cacheFilePath = rts::PrepareCacheFilePath();
    if (g_pRTSCacheInterface == nullptr || !g_pRTSCacheInterface->Init(cacheFilePath)) {
      if (g_pRTSCacheInterface != nullptr && g_pRTSCacheUtil != nullptr) {
        g_pRTSCacheUtil->destroyInterface(g_pRTSCacheInterface);
      }
      g_pRTSCacheInterface = nullptr;
      RTS_LOG(3, "IRTSCacheInterface::Init failed .");
    }
    rts::RegisterWithHost(g_pPluginInterfaceOrganizer);
    if (g_pRTSCacheInterface != nullptr) g_pRTSCacheInterface->DeserializeCache(false);
  } catch (...) {
  }
  return rts::kOk;
}

int32_t Plugin_Interface_PreUninitialize(void) {
  try {
    rts::UnregisterFromHost(g_pPluginInterfaceOrganizer);
  } catch (...) {
  }
  return rts::kOk;
}

int32_t Plugin_Interface_Uninitialize(void) {
  try {
    if (g_pRTSCacheInterface != nullptr) g_pRTSCacheInterface->DeInit();
    if (g_pRTSCacheUtil != nullptr) {
      if (g_pRTSCacheInterface != nullptr) g_pRTSCacheUtil->destroyInterface(g_pRTSCacheInterface);
      delete g_pRTSCacheUtil;
    }
  } catch (...) {
  }
  g_pRTSCacheInterface = nullptr;
  g_pRTSCacheUtil = nullptr;
  return rts::kOk;
}

void* Plugin_Interface_QueryInterface(uint32_t interfaceID) {
  return interfaceID == rts::kInterfaceID ? static_cast<void*>(g_pRTSCacheInterface) : nullptr;
}

// The service object lives until Plugin_Interface_Uninitialize.
void Plugin_Interface_Release(void* /*iface*/) {}

uint32_t Plugin_Interface_GetModuleID(void) { return rts::kModuleID; }

void Plugin_Interface_GetModuleVersion(VersionInfo* info) { FillVersionInfo(info); }

int32_t Plugin_Interface_CallFunc(void* iface, uint32_t funcID, void* request, void* reply) {
  if (iface == nullptr) return rts::kErrNotInitialized;
  return static_cast<IRTSCacheInterface*>(iface)->CallFunc(funcID, request, reply);
}

}  // extern "C"
