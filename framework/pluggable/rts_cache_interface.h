// The plug-in's single service object: owns the record store and everything the cache
// decides with, and dispatches the host's requests by function ID.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "common/config/data_handle_wrapper.h"
#include "pluggable/common_plugin_interface.h"
#include "pluggable/crcindex/crc_table_mgr.h"
#include "pluggable/history/historical_ver_manager.h"
#include "pluggable/quarn_info_manager.h"
#include "pluggable/request_counter.h"
#include "pluggable/request_records.h"
#include "pluggable/store/cache_context.h"
#include "pluggable/store/rts_cache_util.h"
#include "pluggable/virus_scan_threshold_manager.h"
#include "rtscache/rtscache_exports.h"
#include "tarn/tarn_types.h"

class RTS_EXPORT IRTSCacheInterface : public ICommonPluginInterface {
 public:
  explicit IRTSCacheInterface(SPluginInterfaceOrganizer* organizer);
  ~IRTSCacheInterface() override;
  IRTSCacheInterface(const IRTSCacheInterface&) = delete;
  IRTSCacheInterface& operator=(const IRTSCacheInterface&) = delete;

  uint32_t GetModuleID() override;
  uint32_t GetInterfaceID() override;
  void GetModuleVersion(VersionInfo* info) override;
  // Never throws; every call is counted in flight while it runs.
  int32_t CallFunc(uint32_t funcID, void* request, void* reply) override;

  // 1 on success; on failure the store is shut down again and 0 returned.
  int Init(const std::u16string& cacheFilePath);
  // Refuses new requests, waits up to 5000 ms for those in flight, frees the store.
  int DeInit();
  void SetRunningFlag(bool running);
  void SetFileCopyCacheEnabled(bool enabled) { m_bFileCopyCacheEnabled = enabled; }
  void SetSerializeEnabled(bool enabled) { m_bSerializeEnabled = enabled; }

  // Start-up: the eight settings from the host's configuration service.
  int32_t LoadSystemConfig();
  // The cache file: saved on the stop notifications, reloaded at start-up.
  int32_t SerializeCache();
  int32_t DeserializeCache(bool force);

  // The record store itself, beyond the exports: for tests and fuzz targets only, so
  // that a reader sees where they leave the boundary.
  RTS_CacheContext& CacheContextForTest() { return m_cacheContext; }
  // For tests and the snapshot code: the store's companions.
  HistoricalVerManager& HistoricalVersions() { return m_historicalVerMgr; }
  VirusScanThresholdManager& Thresholds() { return m_thresholdMgr; }
  const QUARNInfoManager& PatternInfo() const { return m_quarnInfoMgr; }
  bool IsInitialized() const { return m_bInitialized; }
  int32_t ProcessingItemCount() const { return m_processingItemCount.Total(); }

 private:
  int32_t Dispatch(uint32_t funcID, void* request, void* reply);
  int32_t RemovePathRecord(const char16_t* path);
  int32_t ScanDecision(RTS_FileRequest* request, _tarn_rts_cachenode* node);
  int32_t RecordScanResult(RTS_FileRequest* request, _tarn_rts_cachenode* node);
  int32_t FileCopyLookup(RTS_FileRequest* request, _tarn_rts_cachenode* node);
  int32_t RecordFileCopyResult(RTS_FileRequest* request, _tarn_rts_cachenode* node);
  int32_t RavageRequest(uint32_t funcID, _tarn_rts_cachenode* node);
  int32_t HostEvent(const RTS_EventRecord* record);
  // Function 0 and the dump command.
  int32_t DumpRequest();

  // The CRC index: its part of Init and DeInit, function 6, and the CRC-difference event.
  bool InitCrcIndex();
  void UninitCrcIndex();
  int32_t AddCrcEntries(const _tarn_rts_cachenode* node);
  int32_t PurgeCrcDifference(const uint8_t* crcKey);
  // True when the CRC index was emptied.
  bool ResetCrcIndex();

  // Purge policy for the purge and pattern-update events.
  void EmptyCacheData();
  bool IsPurgeCacheNeeded();
  void RecordPatternVersion();
  int32_t SystemConfigChange(TARN_DataHandleWrapper& message);
  bool IsVirusScanNeeded(const _tarn_rts_cachenode* node);
  // The scan engine's pattern version that new records are stamped with.
  uint32_t CurrentPatternVersion() const;

  SPluginInterfaceOrganizer* m_pOrganizer;
  RTS_CacheContext m_cacheContext;
  CRTSCacheUtil m_cacheUtil;
  CCRCTableMgr m_crcTableMgr;
  // Switches read by request threads without a lock.
  std::atomic<bool> m_bRunning{false};
  std::atomic<bool> m_bFileCopyCacheEnabled{true};
  std::atomic<bool> m_bSerializeEnabled{true};
  std::atomic<bool> m_bInitialized{false};
  VirusScanThresholdManager m_thresholdMgr{u"5, 0; 10, 1; 15, 2; -1, 14"};
  HistoricalVerManager m_historicalVerMgr;
  QUARNInfoManager m_quarnInfoMgr;
  // Changed only by interlocked operations.
  CRequestCounter m_processingItemCount;
};
