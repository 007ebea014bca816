// Host events delivered as function IDs 24101 and 24103.
#include "common/result_codes.h"
#include "pluggable/plugin_registration.h"
#include "pluggable/rts_cache_interface.h"

int32_t IRTSCacheInterface::HostEvent(const RTS_EventRecord* record) {
  switch (record->uiEventID) {
    case rts::kEventConfigChange: {
      // Config changes are handled even while the service is not running, unlike the events below.
      TARN_DataHandleWrapper message;
      message.ShareFrom(record->hConfigMessage);
      return SystemConfigChange(message);
    }
    case rts::kEventPurgeCache:
      // A purge request while not running is ignored and still reported as success.
      if (m_bRunning) EmptyCacheData();
      return rts::kOk;
    case rts::kEventCrcDifference:
      if (!m_bRunning) return rts::kOk;
      return PurgeCrcDifference(record->crc.pCrcKey);
    case rts::kEventPatternUpdate:
      if (!m_bRunning) return rts::kOk;
      // Without threshold mode a valid record is a hit whatever pattern version it was scanned
      // with, so an update must empty the whole cache.
      if (!m_cacheContext.bThresholdMode) {
        EmptyCacheData();
      } else {
        if (IsPurgeCacheNeeded()) EmptyCacheData();
        RecordPatternVersion();
      }
      return rts::kOk;
    default:
      return rts::kErrNotSupported;
  }
}
