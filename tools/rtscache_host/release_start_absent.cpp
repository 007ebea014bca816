// The build without libclamav (Windows): the stand-in engine only, which has no
// signature release.
#include "rtscache_host/release_start.h"

namespace rtshost {

std::u16string ReleaseFolder(const ClamavSettings&) { return std::u16string(); }

bool DeliverRelease(const ReleasePlan&, tarnref::Organizer&, PatternFolder&, std::vector<std::string>*,
                    std::string* error) {
  *error = "this build has no libclamav: no signature release to deliver";
  return false;
}

std::optional<JudgementStamp> StampJudgements(const DatabaseContent&, const ClamavSettings&) { return std::nullopt; }

void StartRelease::Read(const EngineStart&, const HostLayout&) {}

void StartRelease::Deliver(const EngineSlot&, tarnref::Organizer&, const HostLayout&, const char*, std::ostream&,
                           std::ostream&) {}

}  // namespace rtshost
