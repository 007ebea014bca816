/*
 * Takes a snapshot of the host's live counters, stores it as JSON and turns such a file back into
 * words for a person. CurrentState copies the atomics into a plain OnAccessState, StateJson
 * renders it and WriteState saves the result. PrintStatus goes the other way: it reads the file,
 * has ParseState rebuild the record, then checks the process and the age before it prints a
 * summary. Writer and reader share ForEachCount, so the counters' names are spelled in one place.
 */
#include "rtscache_onaccess/onaccess_state.h"

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <nlohmann/json.hpp>

#include "platform/file_walk.h"
#include "platform/process.h"
#include "platform/service.h"
#include "platform/status.h"
#include "platform/text.h"
#include "rtscache_host/host_layout.h"
#include "rtscache_host/host_startup.h"
#include "rtscache_host/summary_lines.h"
#include "rtscache_onaccess/onaccess_options.h"

namespace rtsonaccess {

namespace {

constexpr char kProgram[] = "rtscache-onaccess";
// A state file is a few hundred bytes: anything much larger is not one of ours.
constexpr size_t kStateLimit = 64 * 1024;

// Relaxed loads keep each value whole but set no order between counters, so a snapshot taken while
// the host works may pair an older `asked` with a newer `scansSpared`.
uint64_t Get(const std::atomic<uint64_t>& counter) { return counter.load(std::memory_order_relaxed); }

std::string Utc(int64_t unixSeconds) {
  const std::time_t at = static_cast<std::time_t>(unixSeconds);
  std::tm parts{};
  char text[32] = "";
  // gmtime_r fills the local `parts` instead of a shared static buffer. When the year does not
  // fit, it returns null and the text stays empty.
  if (gmtime_r(&at, &parts) != nullptr) std::strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S UTC", &parts);
  return text;
}

// Divisions drop the remainder: 119 gives "119 s", 120 gives "2 min", 7199 gives "119 min" and
// 7200 gives "2 h 0 min".
std::string Duration(int64_t seconds) {
  // A clock set back between writing and reading makes the difference negative; it is shown as 0
  // s.
  if (seconds < 0) seconds = 0;
  char text[48];
  if (seconds < 120) {
    std::snprintf(text, sizeof(text), "%lld s", static_cast<long long>(seconds));
  } else if (seconds < 7200) {
    std::snprintf(text, sizeof(text), "%lld min", static_cast<long long>(seconds / 60));
  } else {
    // The minutes are what is left after whole hours: 9000 s is 150 min, so 2 h and 150 % 60 = 30
    // min.
    std::snprintf(text, sizeof(text), "%lld h %lld min", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60));
  }
  return text;
}

// The fields, in the order written, with their members.
template <typename State, typename Visit>
void ForEachCount(State& state, Visit&& visit) {
  // State is deduced const when writing and mutable when parsing, so one list serves both. A
  // counter added here is written at once and also required by ParseState, which then refuses
  // files written without it.
  visit("events", state.events);
  visit("opens", state.opens);
  visit("asked", state.asked);
  visit("scans_run", state.scansRun);
  visit("scans_spared", state.scansSpared);
  visit("denied", state.denied);
  visit("files_found", state.found);
  visit("default_by_deadline", state.byDeadline);
  visit("default_by_overload", state.byOverload);
  visit("default_by_error", state.byError);
  visit("overflows", state.overflows);
  visit("queue_depth", state.queueDepth);
  visit("deepest_queue", state.deepestQueue);
  visit("slowest_answer_us", state.slowestAnswerUs);
}

}  // namespace

double OnAccessState::HitRate() const {
  // Without the zero test, 0/0 would give NaN, which the JSON library writes as null. 3 spared of
  // 4 asked gives 0.75.
  return asked == 0 ? 0.0 : static_cast<double>(scansSpared) / static_cast<double>(asked);
}

// Fills the counters alone. The pid, both times, the interval and lastFound keep their defaults,
// so the caller has to set them before writing: PrintStatus takes a pid of 0 for a host that is
// gone.
OnAccessState CurrentState(const PumpCounters& pump, const DecisionCounters& decisions) {
  OnAccessState state;
  state.events = Get(pump.events);
  state.opens = Get(pump.opens);
  state.asked = Get(decisions.asked);
  state.scansRun = Get(decisions.scansRun);
  state.scansSpared = Get(decisions.scansSpared);
  state.denied = Get(pump.denied);
  state.found = Get(decisions.found);
  state.byDeadline = Get(pump.byDeadline);
  state.byOverload = Get(pump.byOverload);
  state.byError = Get(pump.byError);
  state.overflows = Get(pump.overflows);
  state.queueDepth = Get(pump.queueDepth);
  state.deepestQueue = Get(pump.deepestQueue);
  state.slowestAnswerUs = Get(pump.slowestAnswerUs);
  return state;
}

std::string StateJson(const OnAccessState& state) {
  // ordered_json keeps insertion order; the plain json type would sort the keys by name.
  nlohmann::ordered_json json = {
      {"pid", state.pid},
      {"started", state.startedUnix},
      {"updated", state.updatedUnix},
      {"interval_seconds", state.intervalSeconds},
  };
  ForEachCount(state, [&json](const char* name, uint64_t value) { json[name] = value; });
  // Written for other readers of the file: ParseState skips it, and HitRate computes the share
  // again from the two counters.
  json["hit_rate"] = state.HitRate();
  json["found"] = rtshost::FoundJson(state.lastFound);
  return json.dump(2) + "\n";
}

bool ParseState(const std::string& text, OnAccessState* state, std::string* error) {
  // With exceptions turned off, malformed text yields a discarded value, which is no object
  // either, so both cases end in the same error.
  const nlohmann::json json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) {
    *error = "not a JSON object";
    return false;
  }
  // Filled apart from *state, so the caller's record is untouched when parsing fails.
  OnAccessState parsed;
  std::string missing;
  const auto take = [&json, &missing](const char* name, auto& out) {
    const auto found = json.find(name);
    // Negative, fractional and quoted numbers count as missing, and so do integers too large for
    // 64 bits, which the parser stores as floating point. Only the first bad name is kept for the
    // message.
    if (found == json.end() || !found->is_number_unsigned()) {
      if (missing.empty()) missing = name;
      return;
    }
    out = found->get<std::decay_t<decltype(out)>>();
  };
  take("pid", parsed.pid);
  take("started", parsed.startedUnix);
  take("updated", parsed.updatedUnix);
  take("interval_seconds", parsed.intervalSeconds);
  ForEachCount(parsed, take);
  // The found files' names, where the file has them.
  if (const auto found = json.find("found"); found != json.end() && found->is_array()) {
    for (const nlohmann::json& entry : *found) {
      // is_object comes first because value() throws on anything else. A missing key yields null,
      // which fails is_string, so the lookups below find both keys present.
      if (!entry.is_object() || !entry.value("path", nlohmann::json()).is_string() ||
          !entry.value("name", nlohmann::json()).is_string()) {
        *error = "a 'found' entry without its path and name";
        return false;
      }
      parsed.lastFound.push_back(
          rtshost::FoundFile{entry["path"].get<std::string>(), entry["name"].get<std::string>()});
    }
  }
  // Tested after the found list, so a file with both faults is reported for its 'found' entry.
  if (!missing.empty()) {
    *error = "no valid '" + missing + "'";
    return false;
  }
  *state = parsed;
  return true;
}

bool WriteState(const std::u16string& path, const OnAccessState& state) {
  return rtshost::WriteText(path, StateJson(state)).IsOk();
}

int PrintStatus(const std::u16string& work, int64_t nowUnix, std::ostream& out, std::ostream& err) {
  std::u16string folder;
  // A path that cannot be made absolute is used as given.
  if (!platform::AbsolutePath(work, &folder)) folder = work;
  const std::u16string path = rtshost::JoinPath(folder, kStateFileName);
  const std::string name = platform::ShownNameUtf8(path);
  std::string text;
  platform::Status failure;
  switch (platform::ReadOwnFile(path, kStateLimit, &text, &failure)) {
    case platform::OwnFileRead::kOk:
      break;
    case platform::OwnFileRead::kMissing:
      err << kProgram << ": no host runs on this working folder: " << name
          << " does not exist (is --work the running host's?)\n";
      return kExitNoState;
    case platform::OwnFileRead::kNotAFile:
      err << kProgram << ": " << name << " is not a regular file: not read\n";
      return kExitNoState;
    case platform::OwnFileRead::kForeignOwner:
      err << kProgram << ": " << name << " belongs to another user: not trusted\n";
      return kExitNoState;
    case platform::OwnFileRead::kFailed:
      err << kProgram << ": cannot read " << name << ": " << platform::Utf16ToUtf8(failure.Reason()) << "\n";
      return kExitNoState;
  }
  OnAccessState state;
  std::string error;
  if (!ParseState(text, &state, &error)) {
    err << kProgram << ": " << name << " is no state file: " << error << "\n";
    return kExitNoState;
  }
  const int64_t age = nowUnix - state.updatedUnix;
  // The range is tested before the cast, which would otherwise cut a large number down to another
  // process's id: 4294967297 would become 1.
  if (state.pid <= 0 || state.pid > INT32_MAX || !platform::ProcessRunning(static_cast<uint32_t>(state.pid))) {
    err << kProgram << ": the host that wrote " << name << " (pid " << state.pid << ") is gone; its last state is of "
        << Utc(state.updatedUnix) << "\n";
    return kExitNoState;
  }
  // Three intervals missed (and a second for the rounding): the host hangs, or another
  // process has its id now.
  if (age > 3 * static_cast<int64_t>(state.intervalSeconds) + 1) {
    err << kProgram << ": " << name << " is stale: last rewritten " << Duration(age) << " ago ("
        << Utc(state.updatedUnix) << "), every " << state.intervalSeconds << " s when the host (pid " << state.pid
        << ") runs\n";
    return kExitNoState;
  }
  char rate[32];
  std::snprintf(rate, sizeof(rate), "%.1f%%", state.HitRate() * 100.0);
  char slowest[32];
  // Microseconds to milliseconds: 1234 is shown as "1.234 ms".
  std::snprintf(slowest, sizeof(slowest), "%.3f ms", static_cast<double>(state.slowestAnswerUs) / 1000.0);
  out << kProgram << ": running as pid " << state.pid << " since " << Utc(state.startedUnix) << " (up "
      << Duration(nowUnix - state.startedUnix) << "), state of " << Duration(age) << " ago\n";
  rtshost::PrintSummaryLine(out, "events", std::to_string(state.events));
  rtshost::PrintSummaryLine(out, "opens", std::to_string(state.opens) + " beneath the folders");
  rtshost::PrintSummaryLine(out, "scans run", std::to_string(state.scansRun));
  rtshost::PrintSummaryLine(out, "scans spared", std::to_string(state.scansSpared) + " (hit rate " + rate + ")");
  rtshost::PrintSummaryLine(out, "denied", std::to_string(state.denied));
  rtshost::PrintSummaryLine(out, "files found",
                            std::to_string(state.found) + (state.lastFound.empty() ? "" : ", the latest:"));
  for (const rtshost::FoundFile& found : state.lastFound) out << "    " << rtshost::FoundLine(found) << "\n";
  // The total is summed here, as the file holds just the three causes: 2, 1 and 0 print as "3
  // (deadline 2, overload 1, error 0)".
  rtshost::PrintSummaryLine(out, "by default",
                            std::to_string(state.byDeadline + state.byOverload + state.byError) + " (deadline " +
                                std::to_string(state.byDeadline) + ", overload " + std::to_string(state.byOverload) +
                                ", error " + std::to_string(state.byError) + ")");
  rtshost::PrintSummaryLine(out, "queue overflows", std::to_string(state.overflows));
  rtshost::PrintSummaryLine(out, "queue depth",
                            std::to_string(state.queueDepth) + " (deepest " + std::to_string(state.deepestQueue) + ")");
  rtshost::PrintSummaryLine(out, "slowest answer", slowest);
  return kExitOk;
}

}  // namespace rtsonaccess
