#include "rtscache_host/host_options.h"

#include <algorithm>

#include "platform/text.h"

namespace rtshost {

namespace {

// The modules that log, as the host's logging library names them.
constexpr const char* kLogModules[] = {"Plugin Realtime Cache", "Plugin Common Cache", "Core Scan Manager",
                                       "Util COMMON"};

bool IsLevel(const std::string& text) { return text.size() == 1 && text[0] >= '0' && text[0] <= '5'; }

// TARN_LOG_LEVEL's syntax: one level 0 to 5 for every module, or 'Module Name=N' pairs
// separated by ';'. An empty or unknown part would switch logging off without a word.
bool ValidLogLevels(const std::string& text, std::string* error) {
  if (IsLevel(text)) return true;
  size_t start = 0;
  while (start <= text.size()) {
    const size_t end = std::min(text.find(';', start), text.size());
    const std::string part = text.substr(start, end - start);
    const size_t equals = part.find('=');
    const std::string name = equals == std::string::npos ? part : part.substr(0, equals);
    bool known = false;
    for (const char* module : kLogModules) known = known || name == module;
    if (equals == std::string::npos || !known || !IsLevel(part.substr(equals + 1))) {
      *error =
          "--log-level expects a level 0 (off) to 5, or 'Module Name=N' pairs separated by ';' with the "
          "modules 'Plugin Realtime Cache', 'Plugin Common Cache', 'Core Scan Manager', 'Util COMMON'; "
          "not '" +
          part + "'";
      return false;
    }
    start = end + 1;
  }
  return true;
}

bool ParseCount(const std::string& text, unsigned low, unsigned high, unsigned* out) {
  if (text.empty() || text.size() > 6) return false;
  unsigned value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned>(c - '0');
  }
  if (value < low || value > high) return false;
  *out = value;
  return true;
}

}  // namespace

bool ParseHostOptions(const std::vector<std::string>& args, HostOptions* options, std::string* error) {
  HostOptions parsed;
  bool passesGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::string inlineValue;
    bool hasInline = false;
    if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
      const size_t equals = arg.find('=');
      if (equals != std::string::npos) {
        inlineValue = arg.substr(equals + 1);
        arg.resize(equals);
        hasInline = true;
      }
    }
    // The option's value: after '=' or the next argument.
    const auto value = [&](std::string* out) {
      if (hasInline) {
        *out = inlineValue;
        return true;
      }
      if (i + 1 >= args.size()) {
        *error = arg + " needs a value";
        return false;
      }
      *out = args[++i];
      return true;
    };
    const auto path = [&](std::u16string* out) {
      std::string text;
      if (!value(&text)) return false;
      if (text.empty()) {
        *error = arg + " needs a non-empty path";
        return false;
      }
      *out = platform::Utf8ToUtf16(text);
      return true;
    };
    std::string text;
    if (arg == "-h" || arg == "--help") {
      parsed.help = true;
    } else if (arg == "-t" || arg == "--threads") {
      if (!value(&text)) return false;
      if (!ParseCount(text, 1, 1024, &parsed.threads)) {
        *error = arg + " expects a number of threads from 1 to 1024, not '" + text + "'";
        return false;
      }
    } else if (arg == "-p" || arg == "--passes") {
      if (!value(&text)) return false;
      if (!ParseCount(text, 1, 1000, &parsed.passes)) {
        *error = arg + " expects a number of passes from 1 to 1000, not '" + text + "'";
        return false;
      }
      passesGiven = true;
    } else if (arg == "--plugin") {
      if (!path(&parsed.plugin)) return false;
    } else if (arg == "-w" || arg == "--work") {
      if (!path(&parsed.work)) return false;
    } else if (arg == "--install") {
      if (!path(&parsed.install)) return false;
    } else if (arg == "--settings") {
      if (!path(&parsed.settings)) return false;
    } else if (arg == "--patterns") {
      if (!path(&parsed.patterns)) return false;
    } else if (arg == "--dump-folder") {
      if (!path(&parsed.dumpFolder)) return false;
    } else if (arg == "--pattern-update") {
      parsed.between.push_back({HostAction::kPatternUpdate, u""});
    } else if (arg == "--rollback") {
      parsed.between.push_back({HostAction::kRollback, u""});
    } else if (arg == "--purge") {
      parsed.between.push_back({HostAction::kPurge, u""});
    } else if (arg == "--dump") {
      parsed.between.push_back({HostAction::kDump, u""});
    } else if (arg == "--crc-diff") {
      BetweenPasses action{HostAction::kCrcDifference, u""};
      if (!path(&action.file)) return false;
      parsed.between.push_back(action);
    } else if (arg == "--log-file") {
      if (!path(&parsed.logFile)) return false;
    } else if (arg == "--log-level") {
      if (!value(&parsed.logLevels) || !ValidLogLevels(parsed.logLevels, error)) return false;
    } else if (arg == "--no-progress") {
      parsed.progress = false;
    } else if (arg == "--wait-lock") {
      parsed.waitLock = true;
    } else if (arg == "--stats") {
      parsed.tableStats = true;
    } else if (arg == "--no-table-stats") {
      parsed.tableStats = false;  // the default; kept for scripts that ask for it
    } else if (arg == "--version") {
      parsed.version = true;
    } else if (arg == "--json") {
      parsed.json = true;
    } else if (arg.size() > 1 && arg[0] == '-') {
      *error = "unknown option " + arg;
      return false;
    } else {
      parsed.roots.push_back(platform::BytesToUtf16Lossless(arg));
    }
    if (hasInline && (arg == "--pattern-update" || arg == "--rollback" || arg == "--purge" || arg == "--dump" ||
                      arg == "--no-progress" || arg == "--no-table-stats" || arg == "--wait-lock" || arg == "--stats" ||
                      arg == "--version" || arg == "--json" || arg == "--help")) {
      *error = arg + " takes no value";
      return false;
    }
  }
  if (!parsed.between.empty() && !passesGiven) parsed.passes = 2;
  if (!parsed.between.empty() && parsed.passes < 2) {
    *error = "actions between passes need at least two passes (--passes)";
    return false;
  }
  *options = parsed;
  return true;
}

std::string HostUsage() {
  return "usage: rtscache-host [options] [folder...]\n"
         "\n"
         "Loads the scan cache plug-in as the host platform does and scans the folders\n"
         "(default: " +
         platform::Utf16ToUtf8(kDefaultRoot) +
         ") with a stand-in scan engine that reads and hashes\n"
         "every file the cache does not spare. The cache file is saved at the end and\n"
         "reloaded by the next run.\n"
         "\n"
         "options:\n"
         "  -t, --threads N      scanner threads (default: one per CPU this process may use)\n"
         "  -p, --passes N       passes over the folders (default 1; 2 with actions below)\n"
         "  -w, --work DIR       working folder (default ./rtscache-work)\n"
         "      --install DIR    installation folder (default WORK/install; the cache file is\n"
         "                       INSTALL/backup/30004/Cache.dat)\n"
         "      --settings FILE  settings file (default WORK/settings.ini, written when missing)\n"
         "      --patterns DIR   pattern folder (default WORK/patterns, holding zdr$sig.1000)\n"
         "      --dump-folder DIR  where --dump writes (default WORK/dump)\n"
         "      --plugin FILE    the plug-in library (default: the one built with this program)\n"
         "      --log-level LEVELS log levels of the host's logging library (TARN_LOG_LEVEL syntax)\n"
         "      --log-file FILE  where log records go (default WORK/plugin.log, appended)\n"
         "      --no-progress    no progress line, even on a terminal\n"
         "      --stats          after the save, the full statistics dump into WORK/stats and the\n"
         "                       table statistics in the summary (costs about a warm run's time)\n"
         "      --wait-lock      wait while another host uses the same cache file (default: exit 8)\n"
         "      --json           the summary as one JSON object on stdout (messages and the\n"
         "                       pass lines on stderr); every run also appends it to\n"
         "                       WORK/history.jsonl\n"
         "      --version        the host's and the plug-in's versions\n"
         "  -h, --help           this text\n"
         "\n"
         "between passes, in the order given:\n"
         "      --pattern-update  the next pattern version, announced with event 0x5002d002\n"
         "      --rollback        the previous pattern version, announced likewise\n"
         "      --purge           event 0x5002d000: purge the whole cache\n"
         "      --crc-diff FILE   event 0x5002d001 with the CRC entry of FILE's content\n"
         "      --dump            the dump command 0x22d00001\n"
         "\n"
         "exit codes: 0 done; 1 done, unreadable folders or files skipped; 2 bad command line;\n"
         "3 bad settings file; 4 plug-in library missing or incomplete; 5 plug-in did not\n"
         "start; 6 working folder not usable; 7 a folder of the cache's is writable by others\n"
         "(the message names it and the fix); 8 another host uses the same cache file; 9 done,\n"
         "but the cache file was not saved (the message says where to look); 10 the output was\n"
         "closed; 130 / 143 stopped by SIGINT / SIGTERM (the cache file saved; a second Ctrl-C\n"
         "ends the program at once).\n";
}

}  // namespace rtshost
