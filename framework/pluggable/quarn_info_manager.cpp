// Asks the core scan manager for the first loaded pattern file of a known kind and its version.
#include "pluggable/quarn_info_manager.h"

#include <cstring>
#include <memory>
#include <new>

#include "common/log/log_record.h"
#include "pluggable/core_scan_records.h"
#include "pluggable/plugin_interface_class.h"

namespace {

constexpr char16_t kLogSource[] = u"QUARNInfoManager";
constexpr char kInitIdentifier[] = "00000000-0000-0000-0000-000000000001";
static_assert(sizeof(kInitIdentifier) == sizeof(SCoreScanInitBlock{}.szIdentifier), "identifier fills its field");

struct PatternPrefix {
  const char16_t* text;
  size_t length;
  uint32_t type;
};
// Tested in this order.
constexpr PatternPrefix kPrefixes[] = {
    {u"qxsm$aux.", 9, kRtsPatternCrc},
    {u"zdr$sig.", 8, kRtsPatternVirus},
};

// An entry's path, terminated even when the engine filled all its units.
struct EntryPath {
  char16_t text[rts::kCoreScanPathUnits + 1];
  size_t length;
};

void CopyEntryPath(const SCoreScanPatternEntry& entry, EntryPath* path) {
  size_t length = 0;
  while (length < rts::kCoreScanPathUnits && entry.szPath[length] != u'\0') ++length;
  std::memcpy(path->text, entry.szPath, length * sizeof(char16_t));
  path->text[length] = u'\0';
  path->length = length;
}

// The type the file name's prefix stands for; kRtsPatternNone for any other file.
uint32_t PatternTypeOf(const EntryPath& path) {
  size_t nameStart = 0;
  for (size_t i = 0; i < path.length; ++i) {
    if (path.text[i] == u'/' || path.text[i] == u'\\') nameStart = i + 1;
  }
  const char16_t* name = path.text + nameStart;
  const size_t nameLength = path.length - nameStart;
  for (const PatternPrefix& prefix : kPrefixes) {
    if (nameLength >= prefix.length && std::memcmp(name, prefix.text, prefix.length * sizeof(char16_t)) == 0) {
      return prefix.type;
    }
  }
  return kRtsPatternNone;
}

// The number of entries the engine lists, or 0 for none (a negative count included).
uint32_t ListedCount(const SCoreScanListReply& reply) {
  return reply.iCount > 0 ? static_cast<uint32_t>(reply.iCount) : 0;
}

}  // namespace

void QUARNInfoManager::UpdateQuarnInfo(SPluginInterfaceOrganizer* organizer) {
  PluginInterfaceClass engine(organizer, rts::kCoreScanModuleID, rts::kCoreScanInterfaceID);
  if (organizer == nullptr || !engine.IsValid()) return;

  SCoreScanInitBlock block;
  std::memset(&block, 0, sizeof(block));
  std::memcpy(block.szIdentifier, kInitIdentifier, sizeof(kInitIdentifier));
  SCoreScanInitRequest initRequest;
  std::memset(&initRequest, 0, sizeof(initRequest));
  initRequest.pInitBlock = &block;
  SCoreScanInitReply initReply;
  std::memset(&initReply, 0, sizeof(initReply));
  engine.CallFunc(rts::kCoreScanFnInit, &initRequest, &initReply);
  if (initReply.iResult < 0) {
    RTS_LOG_MODULE(rtslog::kModuleCoreScanManager, 5, "failed to init quarn, Error code: ", initReply.iResult);
    return;
  }
  const uint64_t context = initReply.ullEngineContext;

  SCoreScanListRequest listRequest;
  std::memset(&listRequest, 0, sizeof(listRequest));
  listRequest.iCapacity = -1;
  SCoreScanListReply listReply;
  std::memset(&listReply, 0, sizeof(listReply));
  engine.CallFunc(rts::kCoreScanFnListPatterns, &listRequest, &listReply);
  const uint32_t capacity = ListedCount(listReply);
  if (capacity > 0) {
    std::unique_ptr<SCoreScanPatternEntry[]> entries;
    // Zeroed: entries the engine lists but leaves unwritten must read as empty paths,
    // not as whatever the heap held.
    if (capacity <= kMaxPatternEntries) entries.reset(new (std::nothrow) SCoreScanPatternEntry[capacity]());
    if (!entries) {
      RTS_LOG(5, "can't find any quarn pattern");
    } else {
      listRequest.iCapacity = static_cast<int32_t>(capacity);
      listRequest.pEntries = entries.get();
      engine.CallFunc(rts::kCoreScanFnListPatterns, &listRequest, &listReply);
      // The list may have changed since the count: never read past what was passed,
      // and only the array this call handed over.
      uint32_t count = ListedCount(listReply);
      if (count > capacity) count = capacity;
      if (listReply.pEntries != entries.get()) count = 0;

      uint32_t type = kRtsPatternNone;
      EntryPath chosen;
      for (uint32_t i = 0; i < count && type == kRtsPatternNone; ++i) {
        const SCoreScanPatternEntry entry = entries[i];
        CopyEntryPath(entry, &chosen);
        type = PatternTypeOf(chosen);
      }
      if (type != kRtsPatternNone) {
        SCoreScanVersionRequest versionRequest;
        versionRequest.pszPath = chosen.text;
        versionRequest.ullEngineContext = context;
        SCoreScanVersionReply versionReply;
        std::memset(&versionReply, 0, sizeof(versionReply));
        engine.CallFunc(rts::kCoreScanFnPatternVersion, &versionRequest, &versionReply);
        {
          platform::LockHold hold(m_mutex);
          m_uiPatternVer.store(versionReply.uiVersion);
          m_uiPatternType.store(type);
        }
        RTS_LOG_ALWAYS(rtslog::kModuleRealtimeCache, "QUARNInfoManager::UpdateQuarnInfo", "      Type = ", type,
                       "   Version = ", versionReply.uiVersion);
      }
    }
  }

  SCoreScanUninitRequest uninitRequest{context};
  SCoreScanUninitReply uninitReply{0};
  engine.CallFunc(rts::kCoreScanFnUninit, &uninitRequest, &uninitReply);
}
