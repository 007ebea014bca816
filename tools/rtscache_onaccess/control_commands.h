// A control request run on the main loop: the daemon's operation for it and the answer
// line, in the plug-in's words as rtscache-host's actions give them.
#pragma once

#include <string>

#include "rtscache_onaccess/control_protocol.h"
#include "rtscache_onaccess/onaccess_daemon.h"

namespace rtsonaccess {

// *stop is set for STOP (after its answer, the host stops). version: VERSION's words.
std::string RunControlRequest(OnAccessDaemon& daemon, const ControlRequest& request, const std::string& version,
                              bool* stop);

}  // namespace rtsonaccess
