// The scan engine's current pattern version and type, asked of the host's core scan manager.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/lock.h"
#include "tarn/tarn_types.h"

enum RtsPatternType : uint32_t {
  kRtsPatternNone = 0,
  kRtsPatternVirus = 1,  // "zdr$sig." files
  kRtsPatternCrc = 2,    // "qxsm$aux." files
};

class QUARNInfoManager {
 public:
  // A pattern list longer than this is not read: no engine loads that many pattern
  // files, and the entry array would take 2052 bytes each.
  static constexpr uint32_t kMaxPatternEntries = 4096;

  QUARNInfoManager() = default;
  QUARNInfoManager(const QUARNInfoManager&) = delete;
  QUARNInfoManager& operator=(const QUARNInfoManager&) = delete;

  // Refreshes version and type from the core scan manager; leaves both unchanged when
  // the organizer or the module is missing, init fails or no pattern file is listed.
  void UpdateQuarnInfo(SPluginInterfaceOrganizer* organizer);

  // Read by any thread without m_mutex; a reader may pair a new version with the old
  // type while an update stores them.
  uint32_t PatternVersion() const { return m_uiPatternVer.load(); }
  uint32_t PatternType() const { return m_uiPatternType.load(); }

 private:
  platform::Lock m_mutex;                    // serialises the two stores of an update
  std::atomic<uint32_t> m_uiPatternVer{0};   // written under m_mutex
  std::atomic<uint32_t> m_uiPatternType{0};  // written under m_mutex
};
