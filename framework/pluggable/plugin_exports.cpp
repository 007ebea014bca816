// The ten exported entry points and the module's start-up and shutdown order.
#include "pluggable/plugin_exports.h"

#include <atomic>
#include <new>
#include <string>

#include "base/confined_path.h"
#include "common/log/log_record.h"
#include "common/result_codes.h"
#include "platform/clock.h"
#include "platform/file.h"
#include "platform/folder_trust.h"
#include "platform/text.h"
#include "pluggable/plugin_module.h"
#include "pluggable/plugin_registration.h"
#include "pluggable/request_counter.h"
#include "pluggable/rts_cache_interface.h"
#include "rtscache/rtscache_ids.h"
#include "tarn/tarn_install.h"

namespace {

constexpr char16_t kLogSource[] = u"RTSCachePlugin";
// How long a withdrawn service object waits for calls still between the exports' check
// and its own count (DeInit has waited for those inside it already).
constexpr uint32_t kLeaveWaitMs = 100;
#if defined(_WIN32)
// "c:\", as the service sets it.
constexpr bool kDumpBesideInstallation = false;
#else
// POSIX has no "c:\" (it would name a folder beneath the current one).
constexpr bool kDumpBesideInstallation = true;
#endif

// The service object as the exports that any thread may call see it, and the calls
// inside it. A call counts itself, then reads the pointer; a withdrawal clears the
// pointer, then reads the count. Both sequentially consistent: a call that found the
// object is counted when the withdrawal looks, and a later call finds null.
std::atomic<IRTSCacheInterface*> g_servedInterface{nullptr};
CRequestCounter g_callsInside;

// Stops serving the object; true when no call is inside it any more, so it may go.
bool Withdraw() {
  g_servedInterface.store(nullptr, std::memory_order_seq_cst);
  for (uint32_t waited = 0; g_callsInside.Total() > 0; ++waited) {
    if (waited >= kLeaveWaitMs) return false;
    platform::SleepMs(1);
  }
  return true;
}

// Destroys the object once no call is inside it; one stuck inside keeps it allocated
// (left, not freed beneath the call).
void DestroyWithdrawn(IRTSCacheInterface* service, bool unused) {
  if (service == nullptr || rts::g_pRTSCacheUtil == nullptr) return;
  if (unused) {
    rts::g_pRTSCacheUtil->destroyInterface(service);
  } else {
    RTS_LOG(3, "A request is still running: the service object is left in memory.");
  }
}

}  // namespace

namespace rts {

// Set by the first Plugin_Interface_Initialize that finds it null. The module borrows this pointer
// from the host and never deletes it.
SPluginInterfaceOrganizer* g_pPluginInterfaceOrganizer = nullptr;
CRTSCacheUtil* g_pRTSCacheUtil = nullptr;
// Null means that there is no service: before start-up, after a failed Init and after shutdown.
// The object comes from g_pRTSCacheUtil and is destroyed through it, so the util object has to
// outlive it.
IRTSCacheInterface* g_pRTSCacheInterface = nullptr;

std::u16string InstalledFolder() {
  std::u16string folder;
  if (!GetInstalledFolder(folder)) {
    RTS_LOG(3, "Can not get install folder and serialize file path.");
    // Every start of such a host is a cold one: say so where only failures are logged.
    RTS_LOG(5, "No installation folder: the cache file is neither loaded nor saved");
    return std::u16string();
  }
  // The installation folder is the host's to name; the levels beneath it are ours and
  // are reached as themselves: a link planted at backup\ or 30004\ is refused, never
  // followed (base/confined_path.h).
  base::AddConfinedRoot(folder);
  return folder;
}

std::u16string PrepareCacheFilePath(const std::u16string& folder) {
  if (folder.empty()) return std::u16string();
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

std::u16string PrepareDumpFolder(const std::u16string& folder) {
  if (!kDumpBesideInstallation || folder.empty()) return std::u16string();
  std::u16string dump = folder + u"\\dump";
  // Its trust is checked by every dump.
  platform::CreateDirectory(dump).IgnoreError();
  return dump;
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
    g_servedInterface.store(service, std::memory_order_seq_cst);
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
    const std::u16string installedFolder = rts::InstalledFolder();
    const std::u16string cacheFilePath = rts::PrepareCacheFilePath(installedFolder);
    if (g_pRTSCacheInterface == nullptr || !g_pRTSCacheInterface->Init(cacheFilePath)) {
      DestroyWithdrawn(g_pRTSCacheInterface, Withdraw());
      g_pRTSCacheInterface = nullptr;
      RTS_LOG(3, "IRTSCacheInterface::Init failed .");
    }
    const std::u16string dumpFolder = rts::PrepareDumpFolder(installedFolder);
    if (g_pRTSCacheInterface != nullptr && !dumpFolder.empty()) {
      g_pRTSCacheInterface->CallFunc(RTS_FN_SET_DUMP_FOLDER, const_cast<char16_t*>(dumpFolder.c_str()), nullptr);
    }
    rts::RegisterWithHost(g_pPluginInterfaceOrganizer);
    if (g_pRTSCacheInterface != nullptr) g_pRTSCacheInterface->DeserializeCache(false);
  } catch (...) {
  }
  return rts::kOk;
}

// Takes the events and the command back from the host while the service still exists;
// Plugin_Interface_Uninitialize destroys it afterwards.
int32_t Plugin_Interface_PreUninitialize(void) {
  try {
    rts::UnregisterFromHost(g_pPluginInterfaceOrganizer);
  } catch (...) {
  }
  return rts::kOk;
}

int32_t Plugin_Interface_Uninitialize(void) {
  try {
    // Calls that begin from here on are refused at the exports; DeInit waits for those
    // inside.
    g_servedInterface.store(nullptr, std::memory_order_seq_cst);
    if (g_pRTSCacheInterface != nullptr) g_pRTSCacheInterface->DeInit();
    DestroyWithdrawn(g_pRTSCacheInterface, Withdraw());
    delete g_pRTSCacheUtil;
  } catch (...) {
  }
  g_pRTSCacheInterface = nullptr;
  g_pRTSCacheUtil = nullptr;
  return rts::kOk;
}

void* Plugin_Interface_QueryInterface(uint32_t interfaceID) {
  return interfaceID == rts::kInterfaceID ? static_cast<void*>(g_servedInterface.load()) : nullptr;
}

// The service object lives until Plugin_Interface_Uninitialize.
void Plugin_Interface_Release(void* /*iface*/) {}

uint32_t Plugin_Interface_GetModuleID(void) { return rts::kModuleID; }

void Plugin_Interface_GetModuleVersion(VersionInfo* info) { FillVersionInfo(info); }

// Only the object being served is called: a pointer kept past shutdown, or any other, is
// compared as an address and never followed.
int32_t Plugin_Interface_CallFunc(void* iface, uint32_t funcID, void* request, void* reply) {
  if (iface == nullptr) return rts::kErrNotInitialized;
  const rts::ServedInterface served;
  IRTSCacheInterface* service = served.Get();
  if (service == nullptr || static_cast<void*>(service) != iface) return rts::kErrNotInitialized;
  return service->CallFunc(funcID, request, reply);
}

}  // extern "C"

namespace rts {

ServedInterface::ServedInterface() : m_service(nullptr), m_slot(g_callsInside.Enter()) {
  m_service = g_servedInterface.load(std::memory_order_seq_cst);
}

ServedInterface::~ServedInterface() { g_callsInside.Leave(m_slot); }

}  // namespace rts
