// `rtscache-onaccess ctl [--work WORK] [--timeout SECONDS] COMMAND [ARG]`: one request
// to the host running on the working folder, its answer printed as the JSON line it is.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace rtsonaccess {

// args: those after "ctl". Returns a ControlExit.
int RunControlClient(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

std::string ControlUsage();

}  // namespace rtsonaccess
