#include "rtscache_onaccess/onaccess_options.h"

#include "platform/text.h"

namespace rtsonaccess {

namespace {

bool ParseNumber(const std::string& text, unsigned low, unsigned high, unsigned* out) {
  if (text.empty() || text.size() > 7) return false;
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

bool ParseOnAccessOptions(const std::vector<std::string>& args, OnAccessOptions* options, std::string* error) {
  OnAccessOptions parsed;
  parsed.host.threads = 4;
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
    const auto number = [&](unsigned low, unsigned high, const char* what, unsigned* out) {
      std::string text;
      if (!value(&text)) return false;
      if (ParseNumber(text, low, high, out)) return true;
      *error = arg + " expects " + what + " from " + std::to_string(low) + " to " + std::to_string(high) + ", not '" +
               text + "'";
      return false;
    };
    rtshost::HostOptions& host = parsed.host;
    if (arg == "-h" || arg == "--help") {
      host.help = true;
    } else if (arg == "-t" || arg == "--threads") {
      if (!number(1, 256, "a number of workers", &host.threads)) return false;
    } else if (arg == "--queue") {
      if (!number(1, 1000000, "a number of waiting opens", &parsed.queueLimit)) return false;
    } else if (arg == "--deadline-ms") {
      if (!number(10, 600000, "milliseconds", &parsed.deadlineMs)) return false;
    } else if (arg == "--seconds") {
      if (!number(0, 10000000, "seconds", &parsed.seconds)) return false;
    } else if (arg == "--ignore-marks") {
      if (!number(0, 1000000, "a number of files", &parsed.ignoreMarks)) return false;
    } else if (arg == "--fail-closed") {
      parsed.failClosed = true;
    } else if (arg == "--mount") {
      parsed.scope = platform::MarkScope::kMount;
    } else if (arg == "--filesystem") {
      parsed.scope = platform::MarkScope::kFileSystem;
    } else if (arg == "--children-only") {
      parsed.scope = platform::MarkScope::kFolder;
    } else if (arg == "--ready-file") {
      if (!path(&parsed.readyFile)) return false;
    } else if (arg == "--plugin") {
      if (!path(&host.plugin)) return false;
    } else if (arg == "-w" || arg == "--work") {
      if (!path(&host.work)) return false;
    } else if (arg == "--install") {
      if (!path(&host.install)) return false;
    } else if (arg == "--settings") {
      if (!path(&host.settings)) return false;
    } else if (arg == "--patterns") {
      if (!path(&host.patterns)) return false;
    } else if (arg == "--dump-folder") {
      if (!path(&host.dumpFolder)) return false;
    } else if (arg == "--log-file") {
      if (!path(&host.logFile)) return false;
    } else if (arg == "--log-level") {
      if (!value(&host.logLevels)) return false;
    } else if (arg == "--wait-lock") {
      host.waitLock = true;
    } else if (arg == "--no-progress") {
      host.progress = false;
    } else if (!arg.empty() && arg[0] == '-') {
      *error = "unknown option " + arg;
      return false;
    } else {
      host.roots.push_back(platform::Utf8ToUtf16(arg));
    }
  }
  if (parsed.ignoreMarks != 0 && parsed.scope == platform::MarkScope::kFolder) {
    *error = "--ignore-marks needs --mount or --filesystem";
    return false;
  }
  if (!parsed.host.help && parsed.host.roots.empty()) {
    *error = "name at least one folder to watch";
    return false;
  }
  *options = std::move(parsed);
  return true;
}

std::string OnAccessUsage() {
  return "usage: rtscache-onaccess [options] FOLDER...\n"
         "Answers every open of a file beneath the folders: the scan cache plug-in decides\n"
         "whether the file is scanned first; a file holding the test signature is refused.\n"
         "Stops on SIGINT or SIGTERM. Needs CAP_SYS_ADMIN.\n"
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
         "  -w, --work DIR     working folder (rtscache-work): settings, cache file, log\n"
         "  --plugin FILE, --install DIR, --settings FILE, --patterns DIR, --dump-folder DIR,\n"
         "  --log-file FILE, --log-level LEVELS, --wait-lock   as for rtscache-host\n"
         "  --no-progress      no progress line\n"
         "Exit codes: 0 stopped on request, the cache file saved; 2 to 9 as for\n"
         "rtscache-host (9: the cache file was not saved); 20 no right to listen\n"
         "(CAP_SYS_ADMIN); 21 the kernel has no such events; 22 a folder cannot be\n"
         "watched; 23 reading the events failed.\n";
}

}  // namespace rtsonaccess
