/*
 * Turns the command line into OnAccessOptions with CLI11 and holds the usage text.
 * ParseOnAccessOptions binds the options to a local copy, refuses empty "--name=" values before
 * CLI11 sees them, lets it parse, then settles what depends on several options: the scope, the
 * folders and the combinations that are refused. The caller's options are written only when all of
 * this succeeds; otherwise they stay as they were and false is returned.
 */
#include "rtscache_onaccess/onaccess_options.h"

#include <CLI/CLI.hpp>

#include "command_line/option_checks.h"
#include "platform/text.h"
#include "rtscache_host/host_command_line.h"

namespace rtsonaccess {

namespace {

// A path option: non-empty, kept as the lossless UTF-16 of platform/text.h (a name is
// bytes).
CLI::Option* AddPath(CLI::App& app, const std::string& name, std::u16string* out) {
  // The lambda keeps the pointer and runs while CLI11 parses, so the target must outlive the
  // parse.
  return app
      .add_option_function<std::string>(
          name, [out](const std::string& text) { *out = platform::BytesToUtf16Lossless(text); }, "")
      ->check(rtscli::NonEmptyPath(name))
      ->type_name("PATH");
}

// A decimal number within its range, said in words when refused.
CLI::Option* AddNumber(CLI::App& app, const std::string& names, const std::string& name, unsigned low, unsigned high,
                       const char* what, unsigned* out) {
  const std::string expects = std::string(what) + " from " + std::to_string(low) + " to " + std::to_string(high);
  // A transform, not a check: the value read is the one checked (CLI11 would read "010"
  // as octal 8).
  return app.add_option(names, *out)->transform(rtscli::DecimalCount(name, expects, low, high))->type_name("N");
}

}  // namespace

bool ParseOnAccessOptions(const std::vector<std::string>& args, OnAccessOptions* options, std::string* error) {
  OnAccessOptions parsed;
  parsed.host.threads = 4;
  // The options below write straight into parsed, through this reference and the pointers handed
  // over, so parsed must stay where it is until the parse is done.
  rtshost::HostOptions& host = parsed.host;
  CLI::App app("rtscache-onaccess", "rtscache-onaccess");
  app.set_help_flag();  // the usage text is ours
  // A repeated option takes its last value, as scripts that add to a command line expect.
  app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  // An ordinary flag: it does not end the parse, and the caller looks at host.help afterwards.
  app.add_flag("-h,--help", host.help);
  app.add_flag("--version", host.version);
  app.add_flag("--json", host.json);
  app.add_flag("--status", parsed.status);
  // A low bound of 0 stands where the usage text gives 0 a meaning: no time limit for --seconds,
  // off for --ignore-marks, no timed saves for --save-minutes. The other numbers refuse it.
  AddNumber(app, "-t,--threads", "--threads", 1, 256, "a number of workers", &host.threads);
  AddNumber(app, "--queue", "--queue", 1, 1000000, "a number of waiting opens", &parsed.queueLimit);
  AddNumber(app, "--deadline-ms", "--deadline-ms", 10, 600000, "milliseconds", &parsed.deadlineMs);
  AddNumber(app, "--seconds", "--seconds", 0, 10000000, "seconds", &parsed.seconds);
  AddNumber(app, "--ignore-marks", "--ignore-marks", 0, 1000000, "a number of files", &parsed.ignoreMarks);
  AddNumber(app, "--state-seconds", "--state-seconds", 1, 3600, "seconds", &parsed.stateSeconds);
  AddNumber(app, "--save-minutes", "--save-minutes", 0, 10080, "minutes", &parsed.saveMinutes);
  app.add_flag("--fail-closed", parsed.failClosed);
  app.add_option("--log-target", parsed.logTarget)
      ->check(CLI::IsMember({"journal", "console"}).description(""))
      ->type_name("TARGET");
  // The last scope named wins: read from the order of the command line below.
  const CLI::Option* mount = app.add_flag("--mount");
  const CLI::Option* fileSystem = app.add_flag("--filesystem");
  const CLI::Option* children = app.add_flag("--children-only");
  AddPath(app, "--ready-file", &parsed.readyFile);
  rtshost::AddCommonHostOptions(app, &host);
  std::vector<std::string> roots;
  app.add_option("folders", roots);
  // "--name=" with nothing after it would take the next argument as its value.
  for (const std::string& arg : args) {
    // After "--" come folders, whose names may well begin with "--" and end in "=".
    if (arg == "--") break;
    // Refused when the first "=" is also the last character: "--work=" has it at index 6 with size
    // 7. "--work=a=" has it at 6 with size 9 and passes. Reading the raw arguments covers the
    // shared host options too.
    if (arg.size() > 3 && arg.compare(0, 2, "--") == 0 && arg.find('=') == arg.size() - 1) {
      *error = arg.substr(0, arg.size() - 1) + " needs a non-empty value";
      return false;
    }
  }
  // No help or version flag of CLI11's own here: every outcome is a run or a refusal.
  if (rtscli::ParseCommandLine(app, args, error) != rtscli::Asked::kRun) return false;
  // Walked in the order given, so each scope flag overwrites the one before: "--mount
  // --filesystem" ends as kFileSystem, the reverse as kMount. With none of them the scope keeps
  // its default.
  for (const CLI::Option* given : app.parse_order()) {
    if (given == mount) parsed.scope = platform::MarkScope::kMount;
    if (given == fileSystem) parsed.scope = platform::MarkScope::kFileSystem;
    if (given == children) parsed.scope = platform::MarkScope::kFolder;
  }
  // Folder names are bytes, so they take the same lossless conversion as the paths in AddPath.
  for (const std::string& root : roots) host.roots.push_back(platform::BytesToUtf16Lossless(root));
  // Checked once the scope is settled: "--children-only --ignore-marks 10" is refused, but with
  // "--mount" added at the end it passes.
  if (parsed.ignoreMarks != 0 && parsed.scope == platform::MarkScope::kFolder) {
    *error = "--ignore-marks needs --mount or --filesystem";
    return false;
  }
  // Help, version and status do their work without watching anything, so they need no folder.
  if (!host.help && !host.version && !parsed.status && host.roots.empty()) {
    *error = "name at least one folder to watch";
    return false;
  }
  *options = std::move(parsed);
  return true;
}

// Printed for --help and after a refused command line. The defaults in parentheses are typed by
// hand and must be kept in step with the code, such as the 4 threads set in ParseOnAccessOptions.
// The engine options come from a call at run time, which is why the literal is split in two around
// them.
std::string OnAccessUsage() {
  return std::string(
             "usage: rtscache-onaccess [options] FOLDER...\n"
             "       rtscache-onaccess --status [-w DIR]\n"
             "       rtscache-onaccess ctl [-w DIR] [--timeout SECONDS] COMMAND [ARG]\n"
             "Answers every open of a file beneath the folders: the scan cache plug-in decides\n"
             "whether the file is scanned first (libclamav by default); a found file is refused\n"
             "(EPERM) on open and on exec, and named on stderr and in the state file.\n"
             "Stops on SIGTERM, SIGINT or SIGQUIT; SIGHUP reopens the log and reads the settings\n"
             "again, SIGUSR1 writes the state at once, SIGUSR2 reloads the signatures. Needs\n"
             "CAP_SYS_ADMIN. Under systemd (Type=notify) it tells the service manager when it is\n"
             "ready, keeps its watchdog and its status.\n"
             "  --mount            watch the mounts that hold the folders (default); opens\n"
             "                     outside the folders are let through at once\n"
             "  --filesystem       watch the whole file systems, in every mount\n"
             "  --children-only    watch the folders' direct children only\n"
             "  -t, --threads N    scanning workers (4)\n"
             "  --queue N          opens waiting for a worker before the default answer (1024)\n"
             "  --deadline-ms N    an open is answered by default at 80% of this (5000)\n"
             "  --fail-closed      the default answer refuses the open (else it lets it through)\n"
             "  --ignore-marks N   after \"no scan\", later opens of the file skip the host until\n"
             "                     it is written, for up to N files at a time (0: off)\n"
             "  --seconds N        stop after N seconds (0: until a signal)\n"
             "  --ready-file PATH  created once every folder is watched\n"
             "  --state-seconds N  WORK/onaccess-state.json rewritten every N seconds (2)\n"
             "  --save-minutes N   the cache file and the change index saved every N minutes\n"
             "                     when records changed (5; 0: at stop and on request only)\n"
             "  --status           print the running host's state file and exit\n"
             "  --json             the summary as one JSON object on stdout, the rest on stderr\n"
             "  -w, --work DIR     working folder (rtscache-work): settings, cache file, log,\n"
             "                     state file, history.jsonl\n"
             "  --plugin FILE, --install DIR, --settings FILE, --patterns DIR, --dump-folder DIR,\n"
             "  --log-file FILE, --log-level LEVELS, --wait-lock   as for rtscache-host\n"
             "  --no-progress      no progress line\n"
             "  --log-target T     journal: every record on stderr with journald's level\n"
             "                     prefixes, the plug-in's log file only with --log-file;\n"
             "                     console: own records on stdout, the plug-in's in its log file\n"
             "                     (default: journal when $JOURNAL_STREAM is stderr)\n") +
         std::string(rtshost::EngineOptionsUsage()) +
         "  --version          the host's and the plug-in's versions\n"
         "Exit codes: 0 stopped on request, the cache file saved; 2 to 10 as for\n"
         "rtscache-host (9: the cache file was not saved; 10: the output was closed); 20 no\n"
         "right to listen (CAP_SYS_ADMIN); 21 the kernel has no such events; 22 a folder\n"
         "cannot be watched; 23 reading the events failed; 24 --status: no running host's\n"
         "state (none, stale or unreadable).\n";
}

}  // namespace rtsonaccess
