/*
 * Turns the arguments of rtscache-host into a HostOptions and builds the help from the same
 * declarations. HostCommandLine binds most options straight to a HostOptions, so the parse itself
 * fills them in; folders, CRC files and the actions between passes are carried over afterwards by
 * ParseHostOptions, which works on a local copy and hands it out only once its checks have passed.
 * An installation, pattern or dump folder that is not named stays empty here, and PrepareLayout
 * places it beneath the working folder.
 */
#include "rtscache_host/host_options.h"

#include <CLI/CLI.hpp>

#include "command_line/option_checks.h"
#include "platform/text.h"
#include "rtscache_host/host_command_line.h"

namespace rtshost {

namespace {

// The modules that log, as the host's logging library names them.
constexpr const char* kLogModules[] = {"Plugin Realtime Cache", "Plugin Common Cache", "Core Scan Manager",
                                       "Util COMMON"};

// Exactly one digit: '3' passes, while '03', '6' and an empty text do not.
bool IsLevel(const std::string& text) { return text.size() == 1 && text[0] >= '0' && text[0] <= '5'; }

// TARN_LOG_LEVEL's syntax: one level 0 to 5 for every module, or 'Module Name=N' pairs
// separated by ';'. An empty or unknown part would switch logging off without a word.
std::string LogLevelsProblem(const std::string& text) {
  if (IsLevel(text)) return "";
  size_t start = 0;
  // The bound is <= so that the empty part after a trailing ';' is seen too: 'Util COMMON=4;' has
  // 14 characters, its first part ends at 13, start becomes 14 and the empty part there is
  // refused. An empty text fails the same way in the first round.
  while (start <= text.size()) {
    const size_t end = std::min(text.find(';', start), text.size());
    const std::string part = text.substr(start, end - start);
    const size_t equals = part.find('=');
    const std::string name = equals == std::string::npos ? part : part.substr(0, equals);
    bool known = false;
    for (const char* module : kLogModules) known = known || name == module;
    // A bare level counts only as the whole text, so '3;Util COMMON=4' is refused at '3'. Names
    // must match exactly, with no blanks around them.
    if (equals == std::string::npos || !known || !IsLevel(part.substr(equals + 1))) {
      return "--log-level expects a level 0 (off) to 5, or 'Module Name=N' pairs separated by ';' with the "
             "modules 'Plugin Realtime Cache', 'Plugin Common Cache', 'Core Scan Manager', 'Util COMMON'; "
             "not '" +
             part + "'";
    }
    start = end + 1;
  }
  return "";
}

// The target is written during the parse, through the captured pointer, so it must outlive that;
// when the option is not given it keeps its default.
CLI::Option* AddPath(CLI::App& app, const std::string& names, const std::string& valueName, std::u16string* target,
                     const std::string& help) {
  CLI::Option* option = app.add_option_function<std::string>(
      names, [target](const std::string& text) { *target = platform::Utf8ToUtf16(text); }, help);
  return option->type_name(valueName)->check(rtscli::NonEmptyPath(option->get_name()));
}

// A function and not a constant, since kDefaultRoot is UTF-16 and differs by platform, while CLI11
// takes its text as bytes.
std::string Description() {
  return "Loads the scan cache plug-in as the host platform does and scans the folders\n"
         "(default: " +
         platform::Utf16ToUtf8(kDefaultRoot) +
         ") with libclamav (or the stand-in engine) for every\n"
         "file the cache does not spare, printing 'PATH: NAME FOUND' for each found file.\n"
         "The cache file is saved at the end and reloaded by the next run.";
}

// Kept in step by hand with ExitCode and with the order of the tests in OutcomeCode, which gives
// 11 its precedence over 1, 9 and 12.
const char kExitCodes[] =
    "Exit codes: 0 done; 1 done, unreadable folders or files skipped, or files not wholly\n"
    "judged (a limit of the engine's, an engine error); 2 bad command line;\n"
    "3 bad settings file; 4 plug-in library missing or incomplete; 5 plug-in did not\n"
    "start; 6 working folder not usable; 7 a folder of the cache's is writable by others\n"
    "(the message names it and the fix); 8 another host uses the same cache file; 9 done,\n"
    "but the cache file was not saved (the message says where to look); 10 the output was\n"
    "closed; 11 done, the engine found a signature in a file (each listed as 'PATH: NAME\n"
    "FOUND'; this code outranks 1, 9 and 12); 12 done, but an action between passes was not\n"
    "delivered (the message says why); 130 / 143 stopped by SIGINT / SIGTERM (the cache\n"
    "file saved; a second Ctrl-C ends the program at once).";

// The command line of rtscache-host, bound to *options. The actions between passes are
// read from the parse order: CLI11 keeps each option's values, not their interleaving.
struct HostCommandLine {
  explicit HostCommandLine(HostOptions* options) : app(Description(), "rtscache-host") {
    // Must come before the options are added, because CLI11 copies these defaults into each option
    // as it is created. A repeated option takes its last value (-p 2 -p 3 gives 3), and
    // --json=false is refused.
    app.option_defaults()->disable_flag_override()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    app.set_help_flag("-h,--help", "this text");
    app.footer(kExitCodes);
    app.add_option("folder", roots, "folders to scan (default " + platform::Utf16ToUtf8(kDefaultRoot) + ")")
        ->type_name("");
    // The range starts at 1, so 0 in HostOptions still means that no number was given.
    app.add_option("-t,--threads", options->threads, "scanner threads (default: one per CPU this process may use)")
        ->type_name("N")
        ->transform(rtscli::DecimalCount("--threads", "a number of threads from 1 to 1024", 1, 1024));
    // The option is kept because its value cannot tell a default 1 from a given 1;
    // ParseHostOptions asks its count().
    passes = app.add_option("-p,--passes", options->passes, "passes over the folders (default 1; 2 with actions)")
                 ->type_name("N")
                 ->transform(rtscli::DecimalCount("--passes", "a number of passes from 1 to 1000", 1, 1000));
    AddCommonHostOptions(app, options);
    app.add_flag("--stats", options->tableStats,
                 "after the save: the statistics dump into WORK/stats and the tables\n"
                 "in the summary (costs about a warm run's time)");
    app.add_flag_callback(
           "--no-table-stats", [options] { options->tableStats = false; }, "the default; kept for scripts")
        ->group("");
    app.add_flag("--json", options->json,
                 "the summary as one JSON object on stdout (the rest on stderr);\n"
                 "every run also appends it to WORK/history.jsonl");
    app.add_flag("--version", options->version, "the host's and the plug-in's versions");

    const std::string between = "Between passes, in the order given";
    // These flags bind no variable: ParseHostOptions finds each use in the parse order, so --purge
    // --purge yields two actions.
    const auto action = [&](const std::string& name, HostAction kind, const std::string& help) {
      actions.push_back(
          {app.add_flag(name, help)->group(between)->multi_option_policy(CLI::MultiOptionPolicy::TakeAll), kind});
    };
    action("--pattern-update", HostAction::kPatternUpdate, "the next pattern version, announced with event 0x5002d002");
    action("--rollback", HostAction::kRollback, "the previous pattern version, announced likewise");
    action("--purge", HostAction::kPurge, "event 0x5002d000: purge the whole cache");
    // Each use takes one file and keeps it. Without the limit a vector option goes on taking
    // arguments, and in '--crc-diff a /usr' the folder would become a second file. With the
    // default TakeLast only the last file would remain, while the parse order still lists every
    // use and ParseHostOptions steps through crcFiles by it.
    CLI::Option* crc = app.add_option("--crc-diff", crcFiles, "event 0x5002d001 with the CRC entry of FILE's content")
                           ->group(between)
                           ->type_name("FILE")
                           ->expected(1)
                           ->allow_extra_args(false)
                           ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    crc->check(rtscli::NonEmptyPath("--crc-diff"));
    actions.push_back({crc, HostAction::kCrcDifference});
    action("--dump", HostAction::kDump, "the dump command 0x22d00001");
  }

  CLI::App app;
  CLI::Option* passes = nullptr;
  std::vector<std::string> roots;  // bytes: a name that is not UTF-8 is kept losslessly
  std::vector<std::string> crcFiles;
  std::vector<std::pair<CLI::Option*, HostAction>> actions;
};

}  // namespace

void AddCommonHostOptions(CLI::App& app, HostOptions* options) {
  AddPath(app, "-w,--work", "DIR", &options->work, "working folder (default ./rtscache-work)");
  AddPath(app, "--install", "DIR", &options->install,
          "installation folder (default WORK/install, holding backup/30004/Cache.dat)");
  AddPath(app, "--settings", "FILE", &options->settings,
          "settings file (default WORK/settings.ini, written if missing)");
  AddPath(app, "--patterns", "DIR", &options->patterns, "pattern folder (default WORK/patterns, holding zdr$sig.1000)");
  AddPath(app, "--dump-folder", "DIR", &options->dumpFolder, "where --dump writes (default WORK/dump)");
  AddPath(app, "--plugin", "FILE", &options->plugin, "the plug-in library (default: the one built with this program)");
  app.add_option("--log-level", options->logLevels, "log levels, TARN_LOG_LEVEL syntax (default: warnings and errors)")
      ->type_name("LEVELS")
      ->check(rtscli::Refusing([](std::string& text) { return LogLevelsProblem(text); }));
  // Not given, the field stays empty, and only then does the layout look at TARN_LOG_FILE.
  AddPath(app, "--log-file", "FILE", &options->logFile,
          "where log records go, appended (default: TARN_LOG_FILE when set, else WORK/plugin.log)");
  app.add_flag_callback(
      "--no-progress", [options] { options->progress = false; }, "no progress line, even on a terminal");
  app.add_flag("--wait-lock", options->waitLock, "wait while another host uses the cache file (default: exit 8)");
  AddEngineOptions(app, &options->engine);
}

bool ParseHostOptions(const std::vector<std::string>& args, HostOptions* options, std::string* error) {
  HostOptions parsed;
  // Holds pointers into parsed, which is therefore declared first and outlives it.
  HostCommandLine line(&parsed);
  switch (rtscli::ParseCommandLine(line.app, args, error)) {
    case rtscli::Asked::kRefused:
      return false;
    case rtscli::Asked::kHelp:
      // The help flag is bound to no field, so it is recorded here; --version has a field of its
      // own.
      parsed.help = true;
      break;
    case rtscli::Asked::kRun:
    case rtscli::Asked::kVersion:
      break;
  }
  for (const std::string& root : line.roots) parsed.roots.push_back(platform::BytesToUtf16Lossless(root));
  size_t crcFile = 0;
  // Restores the sequence across different options; those that are no action match nothing and are
  // passed over. '--purge --crc-diff a -p 3 --crc-diff b' gives purge, a, b, with crcFile going
  // from 0 to 2.
  for (const CLI::Option* given : line.app.parse_order()) {
    for (const auto& [option, kind] : line.actions) {
      if (given != option) continue;
      BetweenPasses action{kind, u""};
      if (kind == HostAction::kCrcDifference) action.file = platform::Utf8ToUtf16(line.crcFiles.at(crcFile++));
      parsed.between.push_back(action);
    }
  }
  // '--purge' alone makes 2 passes and '--purge -p 3' keeps 3, but '--purge -p 1' is refused
  // below: a single pass has no gap to put the action in.
  if (!parsed.between.empty() && line.passes->count() == 0) parsed.passes = 2;
  if (!parsed.between.empty() && parsed.passes < 2) {
    *error = "actions between passes need at least two passes (--passes)";
    return false;
  }
  *options = parsed;
  return true;
}

// Declares everything on throwaway options and parses nothing.
std::string HostUsage() {
  HostOptions unused;
  return HostCommandLine(&unused).app.help();
}

}  // namespace rtshost
