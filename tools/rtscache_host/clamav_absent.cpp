// The build without libclamav (Windows): the stand-in engine only.
#include "rtscache_host/clamav_engine.h"

namespace rtshost {

bool ClamavAvailable() { return false; }

std::string ClamavDefaultDatabase() { return std::string(); }

uint32_t ClamavCountSignatures(const std::string&) { return 0; }

std::shared_ptr<const Engine> LoadClamav(const ClamavSettings&, ClamavInfo*, std::string* error) {
  *error = "this build has no libclamav: --engine hash is the only engine";
  return nullptr;
}

}  // namespace rtshost
