// Which engine a host scans with and how, as both hosts take it on their command lines
// (following clamscan's names), and the start of its load.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "rtscache_host/clamav_engine.h"
#include "rtscache_host/engine_slot.h"
#include "rtscache_host/scan_engine.h"

namespace CLI {
class App;
}

namespace rtshost {

enum class EngineKind { kClamav, kHash };

// libclamav where the build has it, else the stand-in.
EngineKind DefaultEngineKind();

struct EngineOptions {
  EngineKind kind = DefaultEngineKind();
  std::u16string database;  // empty: libclamav's folder, else the shipped signatures
  bool engineCache = false;
  std::optional<uint64_t> maxFileSize;
  std::optional<uint64_t> maxScanSize;
  std::optional<uint32_t> maxRecursion;
  std::optional<uint32_t> maxFiles;
  std::optional<uint32_t> maxScanTimeMs;
  std::u16string tempFolder;  // empty: libclamav's ($TMPDIR or /tmp)
  ScanPolicy policy;
};

// --engine, -d/--database, --clamav-cache, the --max-* limits, --limit-is-clean and
// --error-is-clean, bound to *options.
void AddEngineOptions(CLI::App& app, EngineOptions* options);
// The same options in words, for a usage text written by hand.
const char* EngineOptionsUsage();

// The engine chosen at start, and what its load found once it is over.
class EngineStart {
 public:
  // Picks the database (a folder without one falls back to the shipped signatures, in
  // shippedSignatures) and starts the load into slot: Choose, then Load.
  void Start(const EngineOptions& options, const std::u16string& shippedSignatures, EngineSlot* slot);
  // The two halves of Start, for a host that reads the database's release in between.
  // systemDatabase stands for libclamav's folder when not empty (tests point it at a
  // folder of their own).
  void Choose(const EngineOptions& options, const std::u16string& shippedSignatures,
              const std::u16string& systemDatabase = std::u16string());
  void Load(EngineSlot* slot);
  bool IsClamav() const { return m_kind == EngineKind::kClamav; }
  // What libclamav loads (after Choose): the database chosen, the limits.
  const ClamavSettings& Settings() const { return m_settings; }
  // "libclamav, database DIR" or "the stand-in (hash)".
  const std::string& Description() const { return m_description; }
  // One line when only the shipped test signatures are loaded; empty otherwise.
  const std::string& Notice() const { return m_notice; }
  // The folder the shipped signatures stand in for (libclamav's, which held none at the
  // choice); empty when they do not.
  const std::string& StandInFor() const { return m_standInFor; }
  // After the load: the engine, its signatures and the load's time, or why it failed.
  std::string Summary(const EngineSlot& slot) const;

 private:
  EngineKind m_kind = EngineKind::kHash;
  std::string m_description;
  std::string m_notice;
  std::string m_standInFor;
  ClamavSettings m_settings;
  std::shared_ptr<ClamavInfo> m_info = std::make_shared<ClamavInfo>();
};

}  // namespace rtshost
