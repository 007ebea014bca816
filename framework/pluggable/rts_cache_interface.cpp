// Construction, start and shutdown of the service object, and the counted CallFunc.
#include "pluggable/rts_cache_interface.h"

#include <boost/pool/pool.hpp>
#include <new>

#include "common/log/log_record.h"
#include "common/result_codes.h"
#include "platform/clock.h"

namespace {

constexpr char16_t kLogSource[] = u"RTSCacheInterface";
constexpr uint32_t kDeInitSleepMs = 100;
constexpr uint32_t kDeInitWaitMs = 5000;
#if defined(_WIN32)
constexpr char16_t kDefaultDumpFolder[] = u"c:\\";
#else
// None: the start-up gives the installation folder's dump folder, and a dump without a
// folder fails (POSIX has no "c:\"; the text would name a folder beneath the current one).
constexpr char16_t kDefaultDumpFolder[] = u"";
#endif

}  // namespace

IRTSCacheInterface::IRTSCacheInterface(SPluginInterfaceOrganizer* organizer) : m_pOrganizer(organizer) {}

IRTSCacheInterface::~IRTSCacheInterface() { DeInit(); }

uint32_t IRTSCacheInterface::GetModuleID() { return rts::kModuleID; }

uint32_t IRTSCacheInterface::GetInterfaceID() { return rts::kInterfaceID; }

void IRTSCacheInterface::GetModuleVersion(VersionInfo* info) { FillVersionInfo(info); }

void IRTSCacheInterface::SetRunningFlag(bool running) { m_bRunning = running; }

int IRTSCacheInterface::Init(const std::u16string& cacheFilePath) {
  // A second Init must not leak the store of the first.
  bool built = false;
  {
    CLockGuard guard(m_cacheContext.PoolLock);
    built = m_cacheContext.pObjectPool != nullptr;
  }
  if (built) DeInit();
  m_cacheContext.strDumpFolder = kDefaultDumpFolder;
  RtsClearTableSlots(m_cacheContext);
  const bool started =
      m_cacheUtil.InitRTSObjectPool(m_cacheContext) && m_cacheUtil.InitRTSHashTable(m_cacheContext) && InitCrcIndex();
  m_cacheContext.strCacheFilePath = cacheFilePath;
  if (!started) {
    DeInit();
    return 0;
  }
  m_bInitialized = true;
  return 1;
}

int IRTSCacheInterface::DeInit() {
  m_bInitialized = false;
  uint64_t checks = 0;
  uint32_t slept = 0;
  while (m_processingItemCount.Total() > 0) {
    if (slept >= kDeInitWaitMs) {
      RTS_LOG(3, "Force DeInit", ". CheckCount = ", checks, ", ProcessingItemCount = ", m_processingItemCount.Total());
      break;
    }
    ++checks;
    platform::SleepMs(kDeInitSleepMs);
    slept += kDeInitSleepMs;
  }
  m_cacheUtil.FreeCacheTable(m_cacheContext, true);
  {
    CLockGuard guard(m_cacheContext.PoolLock);
    delete m_cacheContext.pObjectPool;
    m_cacheContext.pObjectPool = nullptr;
    m_cacheContext.uiPoolChunksInUse = 0;
  }
  UninitCrcIndex();
  // No thread of the store outlives it: the last save's close of the file it replaced.
  m_cacheContext.ReplacedCacheFile.Wait();
  return 1;
}

int32_t IRTSCacheInterface::CallFunc(uint32_t funcID, void* request, void* reply) {
  // Counted before the flag is read: a call that finds the flag set is already visible to DeInit's
  // wait. The destructor takes it off the count on every return path.
  CInFlight inFlight(m_processingItemCount);
  if (!m_bInitialized) return rts::kErrNotInitialized;
  try {
    return Dispatch(funcID, request, reply);
  } catch (const std::bad_alloc&) {
    return rts::kErrNoMemory;
  } catch (...) {
    return rts::kErrCreateOrWrite;
  }
}
