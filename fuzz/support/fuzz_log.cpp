/*
 * Passes tarnref a level text, "1" or "3", as the lowest level to log.
 */
#include "support/fuzz_log.h"

namespace rtsfuzz {

void EnableAllLogLevels() { tarnref::SetLogLevels("1"); }

void EnableWarningLogLevels() { tarnref::SetLogLevels("3"); }

}  // namespace rtsfuzz
