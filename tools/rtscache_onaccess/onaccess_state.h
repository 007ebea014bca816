// The running host's state file, WORK/onaccess-state.json: rewritten every few seconds
// (a new file renamed over the old one, for the owner only) and read by --status, which
// prints it in words and tells a state nobody keeps any more from a live one.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "rtscache_host/found_report.h"
#include "rtscache_onaccess/access_decider.h"
#include "rtscache_onaccess/event_pump.h"

namespace rtsonaccess {

constexpr char16_t kStateFileName[] = u"onaccess-state.json";

struct OnAccessState {
  int64_t pid = 0;
  int64_t startedUnix = 0;  // seconds since 1970, UTC
  int64_t updatedUnix = 0;
  unsigned intervalSeconds = 0;  // how often it is rewritten
  uint64_t events = 0;
  uint64_t opens = 0;
  uint64_t asked = 0;  // opens the plug-in answered for
  uint64_t scansRun = 0;
  uint64_t scansSpared = 0;
  uint64_t denied = 0;
  uint64_t found = 0;       // files a signature was found in (each open refused)
  uint64_t byDeadline = 0;  // default answers: the timer's
  uint64_t byOverload = 0;  // the queue was full
  uint64_t byError = 0;     // the file could not be examined
  uint64_t overflows = 0;   // the kernel's queue overflowed
  uint64_t queueDepth = 0;
  uint64_t deepestQueue = 0;
  uint64_t slowestAnswerUs = 0;
  std::vector<rtshost::FoundFile> lastFound;  // the latest found files, with the names

  // Of the opens the plug-in answered for, the share it spared a scan; 0 before any.
  double HitRate() const;
};

// The counters now.
OnAccessState CurrentState(const PumpCounters& pump, const DecisionCounters& decisions);

std::string StateJson(const OnAccessState& state);
// False with *error naming what is missing or malformed.
bool ParseState(const std::string& text, OnAccessState* state, std::string* error);

// Written new and renamed into place; false when it could not be.
bool WriteState(const std::u16string& path, const OnAccessState& state);

// --status: reads the state file of the working folder and prints it; kExitOk, or
// kExitNoState with a message on err when there is none, it cannot be trusted, its
// host is gone or it was not rewritten for three of its intervals.
int PrintStatus(const std::u16string& work, int64_t nowUnix, std::ostream& out, std::ostream& err);

}  // namespace rtsonaccess
