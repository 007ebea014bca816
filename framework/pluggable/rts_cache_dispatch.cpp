// The request dispatcher: argument checks, key preparation and the record operations
// behind each function ID.
#include <cstring>

#include "common/log/log_record.h"
#include "common/result_codes.h"
#include "platform/clock.h"
#include "pluggable/key_text.h"
#include "pluggable/rts_cache_interface.h"
#include "rtscache/rtscache_ids.h"

namespace {

constexpr char16_t kLogSource[] = u"RTSCacheInterface";

enum FunctionID : uint32_t {
  kFnDump = RTS_FN_DUMP,
  kFnSetBucketCount = RTS_FN_SET_BUCKET_COUNT,
  kFnSetBucketDepth = RTS_FN_SET_BUCKET_DEPTH,
  kFnRemovePath = RTS_FN_REMOVE_PATH,
  kFnAddCrcEntries = RTS_FN_ADD_CRC_ENTRIES,
  kFnSetFileCopyExpireTime = RTS_FN_SET_FILE_COPY_EXPIRE_TIME,
  kFnScanDecision = RTS_FN_SCAN_DECISION,
  kFnRecordScanResult = RTS_FN_RECORD_SCAN_RESULT,
  kFnFileCopyLookup = RTS_FN_FILE_COPY_LOOKUP,
  kFnRecordFileCopyResult = RTS_FN_RECORD_FILE_COPY_RESULT,
  kFnSetDumpFolder = RTS_FN_SET_DUMP_FOLDER,
  kFnRavageState = RTS_FN_RAVAGE_STATE,
  kFnRavageAdd = RTS_FN_RAVAGE_ADD,
  kFnRavageZero = RTS_FN_RAVAGE_ZERO,
  kFnHostEvent = RTS_FN_HOST_EVENT,
  kFnHostEventAlt = RTS_FN_HOST_EVENT_ALT,
  // The constant that RegisterWithHost announces as the dump command. Accepted as a function ID,
  // it takes the same path as kFnDump.
  kFnDumpCommand = RTS_COMMAND_DUMP,
};

// One less than the key buffer holds, which leaves room for the terminator.
constexpr uint32_t kMaxKeyChars = kRtsMaxPath - 1;

bool ValidKeyLength(uint32_t length) { return length >= 1 && length <= kMaxKeyChars; }

// Any non-zero flag selects table 1, so the result is a valid full-path table number whatever the
// field holds.
int FullPathTable(const _tarn_rts_cachenode* node) { return node->bUseSecondTable != 0 ? 1 : 0; }

}  // namespace

// funcID alone decides what request and reply are cast to, so the caller has to pass the record
// type that belongs to the ID. Only the four file requests use reply, where it is the node that is
// both read and filled. The Ravage requests pass their node through request instead.
int32_t IRTSCacheInterface::Dispatch(uint32_t funcID, void* request, void* reply) {
  switch (funcID) {
    case kFnDump:
    case kFnDumpCommand:
      return DumpRequest();
    case kFnAddCrcEntries:
      if (request == nullptr) return rts::kErrBadArgument;
      return AddCrcEntries(static_cast<const _tarn_rts_cachenode*>(request));
    case kFnHostEvent:
    case kFnHostEventAlt:
      if (request == nullptr) return rts::kErrBadArgument;
      return HostEvent(static_cast<const RTS_EventRecord*>(request));
    case kFnSetBucketCount:
    case kFnSetBucketDepth:
    case kFnSetFileCopyExpireTime: {
      if (request == nullptr) return rts::kErrBadArgument;
      const uint32_t value = *static_cast<const uint32_t*>(request);
      // The three IDs share one path because each takes a single 32-bit number. Exactly one of the
      // tests matches, and the value is stored as given, zero included.
      if (funcID == kFnSetBucketCount) m_cacheContext.uiBucketCount = value;
      if (funcID == kFnSetBucketDepth) m_cacheContext.uiBucketDepth = value;
      if (funcID == kFnSetFileCopyExpireTime) m_cacheContext.uiFileCopyExpireTime = value;
      return rts::kOk;
    }
    case kFnRemovePath:
      if (request == nullptr) return rts::kErrBadArgument;
      return RemovePathRecord(static_cast<const char16_t*>(request));
    case kFnScanDecision:
    case kFnRecordScanResult:
    case kFnFileCopyLookup:
    case kFnRecordFileCopyResult: {
      // The file-copy cache being off answers before any other check.
      if ((funcID == kFnFileCopyLookup || funcID == kFnRecordFileCopyResult) && !m_bFileCopyCacheEnabled) {
        return rts::kErrUnavailable;
      }
      auto* fileRequest = static_cast<RTS_FileRequest*>(request);
      auto* node = static_cast<_tarn_rts_cachenode*>(reply);
      // The full path is required for the file-copy requests as well: their key is the base name,
      // but they also copy the full path into the node.
      if (fileRequest == nullptr || node == nullptr || fileRequest->pszFullPath == nullptr) {
        return rts::kErrBadArgument;
      }
      if (funcID == kFnScanDecision) return ScanDecision(fileRequest, node);
      if (funcID == kFnRecordScanResult) return RecordScanResult(fileRequest, node);
      if (funcID == kFnFileCopyLookup) return FileCopyLookup(fileRequest, node);
      return RecordFileCopyResult(fileRequest, node);
    }
    case kFnSetDumpFolder:
      if (request == nullptr) return rts::kErrBadArgument;
      // The string takes its own copy, so the caller may free its buffer after the call. The text
      // has to end with a terminator.
      m_cacheContext.strDumpFolder = std::u16string(static_cast<const char16_t*>(request));
      return rts::kOk;
    case kFnRavageState:
    case kFnRavageAdd:
    case kFnRavageZero:
      if (request == nullptr) return rts::kErrBadArgument;
      return RavageRequest(funcID, static_cast<_tarn_rts_cachenode*>(request));
    default:
      return rts::kErrNotSupported;
  }
}

// This request carries no length, so it is measured, up to kRtsMaxPath. A path that reaches that
// bound exceeds kMaxKeyChars and is refused before anything is copied into the node.
int32_t IRTSCacheInterface::RemovePathRecord(const char16_t* path) {
  const size_t length = rts::BoundedLength(path, kRtsMaxPath);
  if (length > kMaxKeyChars) return rts::kErrBadArgument;
  _tarn_rts_cachenode node;
  // The node is a local without initial values; zeroing it gives the look-up defined fields
  // besides the key.
  std::memset(&node, 0, sizeof(node));
  rts::CopyUpperKeyText(node.szFileName, path, static_cast<uint32_t>(length));
  node.uiFileNameLength = static_cast<uint32_t>(length);
  // Has to run before the removal, which takes the path hash from the node, and before the state
  // test on the next line.
  m_cacheUtil.GetFullPathRecordState(m_cacheContext, &node);
  if (node.iCacheRC != kRtsStateValid) return rts::kOkNothingToDo;
  // The look-up searches both full-path tables: remove from whichever holds the record.
  if (m_cacheUtil.RemoveRecord(m_cacheContext, &node, node.uiPathHash, 0) ||
      m_cacheUtil.RemoveRecord(m_cacheContext, &node, node.uiPathHash, 1)) {
    return rts::kOk;
  }
  // The look-up reported a valid record, but neither table 0 nor table 1 gave one up.
  return rts::kErrRemovePath;
}

int32_t IRTSCacheInterface::ScanDecision(RTS_FileRequest* request, _tarn_rts_cachenode* node) {
  const uint32_t length = request->uiFullPathLength;
  if (!ValidKeyLength(length)) return rts::kErrBadArgument;
  // The key is copied, upper-cased and hashed in one pass.
  const uint32_t hash = rts::CopyUpperKeyTextHashed(node->szFileName, request->pszFullPath, length);
  node->uiFileNameLength = length;
  RtsFullPathRecordState(m_cacheContext, node, hash);
  node->bScanNeeded = IsVirusScanNeeded(node) ? 1 : 0;
  return rts::kOk;
}

// Does no look-up of its own. The state, the path hash and the table flag are taken from the node
// as passed in, so the caller has to hand over a node that an earlier look-up filled.
int32_t IRTSCacheInterface::RecordScanResult(RTS_FileRequest* request, _tarn_rts_cachenode* node) {
  const uint32_t length = request->uiFullPathLength;
  if (!ValidKeyLength(length)) return rts::kErrBadArgument;
  node->uiFileNameLength = length;
  rts::CopyUpperKeyText(node->szFileName, request->pszFullPath, length);
  const int table = FullPathTable(node);
  if (node->bCacheResult == 1) {
    // Has to be set before CreateRecord gets the node. Outside threshold mode the version is
    // stored as 0.
    node->uiLastScanPatternVer = m_cacheContext.bThresholdMode ? CurrentPatternVersion() : 0;
    const uint32_t state = node->iCacheRC;
    // A record that is still valid is written again, with the version set above. In any other
    // state, such as kRtsStateWriteException, a clean result is not stored and the call still
    // returns kOk.
    if (state == kRtsStateNoRecord || state == kRtsStateValid || state == kRtsStateCallerNoRecord) {
      if (!m_cacheUtil.CreateRecord(m_cacheContext, node, node->uiPathHash, table)) {
        RTS_LOG(3, "Create record failed on full file name");
        return rts::kErrCreateOrWrite;
      }
    }
  } else if (node->iCacheRC == kRtsStateValid || node->iCacheRC == kRtsStateWriteException) {
    // A file found not clean loses its record, also in the write-exception state: its
    // old clean record must not answer for it at the next plain open.
    m_cacheUtil.RemoveRecord(m_cacheContext, node, node->uiPathHash, table);
  }
  return rts::kOk;
}

// The key is the base name here, not the full path, so copies of a file in different folders lead
// to the same key.
int32_t IRTSCacheInterface::FileCopyLookup(RTS_FileRequest* request, _tarn_rts_cachenode* node) {
  const uint32_t length = request->uiBaseNameLength;
  if (!ValidKeyLength(length)) return rts::kErrBadArgument;
  node->uiFileNameLength = length;
  rts::CopyUpperKeyText(node->szFileName, request->szBaseName, length);
  rts::CopyUpperKeyText(node->szFullPath, request->pszFullPath, 0);
  // Set before the look-up, which receives the time of the request only through the node.
  node->uiRequestTick = platform::TickCountMs();
  m_cacheUtil.GetFileCopyRecordState(m_cacheContext, node);
  return rts::kOk;
}

// Like RecordScanResult, it relies on the state and hash already in the node, but it works on the
// file-copy table and the base name.
int32_t IRTSCacheInterface::RecordFileCopyResult(RTS_FileRequest* request, _tarn_rts_cachenode* node) {
  const uint32_t length = request->uiBaseNameLength;
  if (!ValidKeyLength(length)) return rts::kErrBadArgument;
  node->uiFileNameLength = length;
  rts::CopyUpperKeyText(node->szFileName, request->szBaseName, length);
  rts::CopyUpperKeyText(node->szFullPath, request->pszFullPath, 0);
  const uint32_t state = node->iCacheRC;
  if (node->bCacheResult == 1) {
    // kRtsStateValid is missing here, unlike in RecordScanResult: an existing file-copy record is
    // left as it is and not written again.
    if ((state == kRtsStateNoRecord || state == kRtsStateCallerNoRecord) && m_bFileCopyCacheEnabled) {
      if (!m_cacheUtil.CreateRecord(m_cacheContext, node, node->uiPathHash, kRtsFileCopyTable)) {
        RTS_LOG(3, "Create record failed on base file name");
        return rts::kErrCreateOrWrite;
      }
    }
  } else if (state == kRtsStateValid) {
    m_cacheUtil.RemoveRecord(m_cacheContext, node, node->uiPathHash, kRtsFileCopyTable);
  }
  return rts::kOk;
}

int32_t IRTSCacheInterface::RavageRequest(uint32_t funcID, _tarn_rts_cachenode* node) {
  // Never read past the node's key buffer: no terminator there fails the check.
  const size_t length = rts::BoundedLength(node->szFileName, kRtsMaxPath);
  // The stated length has to match the text: "ABC" with uiFileNameLength 3 passes, with 4 it is
  // refused. An empty key matches at 0 but fails ValidKeyLength.
  if (length != node->uiFileNameLength || !ValidKeyLength(node->uiFileNameLength)) return rts::kErrBadArgument;
  // Changes the key in the caller's own node, so the caller finds it in upper case afterwards.
  rts::UpperCaseKey(node->szFileName);
  if (funcID == kFnRavageState) return m_cacheUtil.GetRavageRecordState(m_cacheContext, node);
  if (funcID == kFnRavageAdd) return m_cacheUtil.AddRavageCount(m_cacheContext, node, 1);
  // Dispatch sends only three IDs here, so the one left is kFnRavageZero. The result of the
  // operation goes back to the caller unchanged.
  return m_cacheUtil.ZeroRavageCount(m_cacheContext, node);
}
