/*
 * Copies a scan result field by field between the caller's node and a peer's stored record, in
 * both directions.
 */
#include "peer_record.h"

#include <cstring>

namespace rtsbench {

void FillPeerRecord(const _tarn_rts_cachenode& node, _record_info_* record) {
  std::memset(record, 0, sizeof(*record));
  // Copies the whole array whatever the key's length, so the cost is the same for short and long
  // paths.
  std::memcpy(record->szFileName, node.szFileName, sizeof(record->szFileName));
  record->uiFileNameLength = node.uiFileNameLength;
  record->ulFileAttribute = node.ulFileAttribute;
  record->ulFileIndexHigh = node.ulFileIndexHigh;
  record->ulFileIndexLow = node.ulFileIndexLow;
  record->uiCountOfVirusScan = node.uiCountOfVirusScan;
  record->uiLastScanPatternVer = node.uiLastScanPatternVer;
}

// Leaves the key alone, since both peers' Lookup has already written it to the node.
void CopyPeerRecordToNode(const _record_info_& record, _tarn_rts_cachenode* node) {
  node->ulFileAttribute = record.ulFileAttribute;
  node->ulFileIndexHigh = record.ulFileIndexHigh;
  node->ulFileIndexLow = record.ulFileIndexLow;
  node->uiCountOfVirusScan = record.uiCountOfVirusScan;
  node->uiLastScanPatternVer = record.uiLastScanPatternVer;
}

}  // namespace rtsbench
