// One run of the inspector: reads the file, checks it, prints the result.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace rtsinspect {

// Exit codes, for scripts.
enum ExitCode : int {
  kExitValid = 0,       // the file is sound (warnings may have been printed)
  kExitDamaged = 1,     // a structure is damaged: the message names the field and its offset
  kExitUsage = 2,       // bad command line
  kExitUnreadable = 3,  // the file cannot be read
};

// The arguments after the program name; returns an ExitCode.
int RunInspector(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace rtsinspect
