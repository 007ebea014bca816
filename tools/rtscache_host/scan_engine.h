// A host's scan of one opened file: it reads the whole content for the file's CRC
// entries, whichever engine judges it, then asks the engine (engine.h) for the verdict.
// The CRC entries are 16-byte digests: the first of the whole content, then, for files
// over one segment, one per segment (1 MiB) from the start, up to the cache node's ten
// entries. The read also looks for kTestSignature, which the stand-in engine judges from.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_walk.h"
#include "platform/status.h"
#include "rtscache/rtscache_records.h"
#include "rtscache_host/engine.h"
#include "rtscache_host/engine_slot.h"

namespace rtshost {

constexpr uint64_t kCrcSegmentBytes = 1024 * 1024;

// The bytes the stand-in flags, the only "virus" it knows; the shipped signatures
// (share/rtscache/signatures) hold it too, so that a refusal can be shown on a harmless
// file with either engine.
constexpr char kTestSignature[] = "RTSCACHE-TEST-SIGNATURE-5d1c0a77-NOT-A-VIRUS";

// What a limit reached and an engine's error count as. Neither is clean unless the
// operator says so: a file not wholly judged is scanned again when next met.
struct ScanPolicy {
  bool limitIsClean = false;
  bool errorIsClean = false;
};

struct ScanResult {
  bool readable = false;     // the content was read to its end: bytes and entries hold
  platform::Status failure;  // why, when not readable (it names no file)
  Verdict verdict = Verdict::kClean;
  std::string name;         // the signature found, the limit reached, or the engine's error
  bool clean = false;       // readable, and judged clean (or as the policy counts it)
  bool repeatable = false;  // a limit reached that the same scan would reach again
  uint64_t bytes = 0;
  uint32_t entryCount = 0;
  uint8_t entries[RTS_MAX_CRC_ENTRIES][RTS_CRC_KEY_BYTES] = {};
  // The engine that judged, held as long as the result is: a host that swaps in a new
  // database waits until no result of the old engine is left to record before it tells
  // the plug-in of the new release.
  std::shared_ptr<const Engine> judgedBy;

  bool Found() const { return readable && verdict == Verdict::kFound; }
};

// One per scanning thread: it owns its read buffer; the engine is the host's, shared.
class ScanEngine {
 public:
  // The stand-in engine.
  ScanEngine();
  // The engine in slot (waited for when a scan needs it), counted by policy.
  ScanEngine(const EngineSlot& slot, ScanPolicy policy);
  // Where the engine's messages on this thread's scans go (engine.h); null, the default:
  // standard error.
  void SendMessagesTo(EngineMessages* messages) { m_messages = messages; }
  // Reads the opened file from where it stands to its end, then has it judged.
  ScanResult Scan(platform::ScanFile& file);
  // Waits until the engine is loaded (or failed to load), so that a scan's time is the
  // scan's and not the database load's.
  void WaitForEngine() const;

 private:
  const EngineSlot* m_slot = nullptr;
  ScanPolicy m_policy;
  EngineMessages* m_messages = nullptr;
  std::vector<uint8_t> m_buffer;
};

}  // namespace rtshost
