// What both peers keep of a scan result and give back on a hit: the same fields the
// plug-in's record holds and copies into the node.
#pragma once

#include "pluggable/store/cache_node.h"

namespace rtsbench {

// A fresh record for the node's (already upper-cased) key and result.
void FillPeerRecord(const _tarn_rts_cachenode& node, _record_info_* record);
// The record's file data and scan result, into the node of a hit.
void CopyPeerRecordToNode(const _record_info_& record, _tarn_rts_cachenode* node);

}  // namespace rtsbench
