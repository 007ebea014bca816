// The scan engine behind both hosts: it judges one opened file through the file itself
// (its descriptor), never by a name, which could by then be another file. Found files
// carry the signature's name; a limit of the engine's reached (a file too large, an
// archive nested too deep) and an error are neither clean nor found: the host decides
// what they count as.
#pragma once

#include <string>
#include <string_view>

#include "platform/file_walk.h"

namespace rtshost {

enum class Verdict {
  kClean,
  kFound,  // a signature matched: the name is the signature's
  kLimit,  // a limit was reached before the whole content was judged: the name says which
  kError,  // the engine could not judge the file: the name is the reason
};

struct EngineAnswer {
  Verdict verdict = Verdict::kClean;
  std::string name;
  // A limit that a scan of the same content, signatures and settings reaches again.
  bool repeatable = false;
};

// What the host's own read of the content (for its CRC entries) saw: the stand-in judges
// from it, so that its scan reads the file once.
struct ContentSeen {
  bool holdsTestSignature = false;
};

// What the engine says about the file it judges besides the verdict: libclamav's own
// warnings and errors on the content it parses. Called on the judging thread while Judge
// runs, so it must not wait on a log; the text is the engine's, which the file's content
// may have shaped (an archive member's name): shown safely by whoever shows it.
class EngineMessages {
 public:
  enum class Severity { kWarning, kError };
  virtual ~EngineMessages() = default;
  virtual void Said(Severity severity, std::string_view text) = 0;
};

// One engine per host, shared by every scanning thread: Judge may run on all at once.
// messages null: the engine writes its messages to standard error, as clamscan does.
class Engine {
 public:
  virtual ~Engine() = default;
  virtual EngineAnswer Judge(const platform::ScanFile& file, const ContentSeen& seen,
                             EngineMessages* messages) const = 0;
};

// The stand-in (`--engine hash`): a file that holds kTestSignature is found, every other
// is clean. Fast, and the same on every platform, for tests and benchmarks.
class HashEngine final : public Engine {
 public:
  EngineAnswer Judge(const platform::ScanFile& file, const ContentSeen& seen, EngineMessages* messages) const override;
};

// The signature name the stand-in reports.
constexpr char kTestSignatureName[] = "RTSCache-Test-Signature";

}  // namespace rtshost
