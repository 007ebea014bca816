// The plug-in's exported C++ classes, for hosts and tools built with the same compiler
// as the library (a C++ class has no ABI across compilers; the entry points of
// rtscache_exports.h are the stable boundary).
//
// ICommonPluginInterface is what Plugin_Interface_QueryInterface hands out and what
// Plugin_Interface_CallFunc calls. IRTSCacheInterface, the service object behind it, is
// declared only: its members are the plug-in's own, and a host reaches it through the
// interface. CRTSCacheUtil is the record store's operations on a cache context that the
// plug-in made (its tables, pool and locks stay inside the library).
#ifndef RTSCACHE_CLASSES_HPP
#define RTSCACHE_CLASSES_HPP

#ifndef __cplusplus
#error "rtscache_classes.hpp is C++; C hosts use rtscache.h"
#endif

#include <cstdint>
#include <iosfwd>

#include "rtscache/rtscache_exports.h"
#include "rtscache/rtscache_records.h"

struct RTS_CacheContext;
class HistoricalVerManager;
class CCRCTableMgr;

class RTS_EXPORT ICommonPluginInterface {
 public:
  virtual ~ICommonPluginInterface() = default;
  virtual uint32_t GetModuleID() = 0;
  virtual uint32_t GetInterfaceID() = 0;
  virtual void GetModuleVersion(VersionInfo* info) = 0;
  virtual int32_t CallFunc(uint32_t funcID, void* request, void* reply) = 0;
};

class IRTSCacheInterface;

class RTS_EXPORT CRTSCacheUtil {
 public:
  CRTSCacheUtil() = default;
  ~CRTSCacheUtil() = default;

  // The service object's factory; null when it cannot be allocated.
  IRTSCacheInterface* createInterface(SPluginInterfaceOrganizer* organizer);
  void destroyInterface(IRTSCacheInterface* service);

  // Pool and tables.
  int InitCacheContext(RTS_CacheContext& ctx);
  int InitRTSObjectPool(RTS_CacheContext& ctx);
  int InitRTSHashTable(RTS_CacheContext& ctx);
  int InitRTSHashTableByIndex(RTS_CacheContext& ctx, int index);
  int FreeCacheTable(RTS_CacheContext& ctx, bool destroy);
  int FreeCacheTableByIndex(RTS_CacheContext& ctx, int index, bool destroy);
  int PurgeCacheTable(RTS_CacheContext& ctx);

  // Full-path records (tables 0 and 1); CreateRecord and RemoveRecord also serve table 2.
  unsigned int GetFullPathRecordState(RTS_CacheContext& ctx, _tarn_rts_cachenode* node);
  int CreateRecord(RTS_CacheContext& ctx, _tarn_rts_cachenode* node, unsigned int hash, int tableIndex);
  int RemoveRecord(RTS_CacheContext& ctx, _tarn_rts_cachenode* node, unsigned int hash, int tableIndex);
  int RemoveRecordByHashKey(RTS_CacheContext& ctx, unsigned int hash);

  // File-copy records (table 2).
  unsigned int GetFileCopyRecordState(RTS_CacheContext& ctx, _tarn_rts_cachenode* node);

  // Ravage counts (table 0 only).
  int GetRavageRecordState(RTS_CacheContext& ctx, _tarn_rts_cachenode* node);
  int AddRavageCount(RTS_CacheContext& ctx, _tarn_rts_cachenode* node, uint16_t increment);
  int ZeroRavageCount(RTS_CacheContext& ctx, _tarn_rts_cachenode* node);

  // The snapshot of the full-path tables and the version history. The writer answers
  // 0x20ff0000 and leaves failures to the stream's state; the reader adds to empty
  // tables and checks that the snapshot fits this context.
  int32_t StreamSerialize(RTS_CacheContext& ctx, std::ostream& out, HistoricalVerManager& history);
  int32_t StreamDeserialize(RTS_CacheContext& ctx, std::istream& in, HistoricalVerManager& history,
                            uint32_t currentPatternVer);

  // The encrypted cache file at ctx.strCacheFilePath. A save replaces an existing file
  // atomically; a failed save leaves it as it was.
  int32_t Serialize(RTS_CacheContext& ctx, HistoricalVerManager& history);
  int32_t Deserialize(RTS_CacheContext& ctx, HistoricalVerManager& history, uint32_t currentPatternVer,
                      bool deleteAfterLoad);

  // Appends a report to the dump folder's AllCacheRecord.txt and writes CacheHash0..2.
  // 1 when the last table copy that was made succeeded, else 0.
  int DumpHashEntryInfo(RTS_CacheContext& ctx, CCRCTableMgr& crcTable, HistoricalVerManager& history);

 private:
  // REQUIRES: the stripe of the record's bucket held.
  int UpdateRecordForWrite(RTS_CacheContext& ctx, _tarn_rts_cachenode* node, _record_info_* record);
};

#endif
