/*
 * Turns the engine part of a command line into a running scan engine. AddEngineOptions binds the
 * options to an EngineOptions, checking each limit's text before a callback stores it. EngineStart
 * takes over from there: Choose settles the kind, the database and the settings, Load hands them
 * to an EngineSlot, and Summary reads the outcome back from that slot. Choose has to run before
 * Load, which uses the members it fills.
 */
#include "rtscache_host/engine_options.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "command_line/option_checks.h"
#include "platform/text.h"

namespace rtshost {

namespace {

// A size in bytes, with clamscan's suffixes K and M (and G): "25M".
std::string SizeProblem(const std::string& option, std::string& value) {
  std::string refused = option + " expects a size in bytes (a suffix K, M or G multiplies), not '" + value + "'";
  size_t digits = 0;
  while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9') ++digits;
  // At most one character may follow the digits: "25MB" has two and is refused, as is a text that
  // starts with no digit. Twelve digits fit easily in 64 bits, so std::stoull below cannot throw.
  if (digits == 0 || digits > 12 || value.size() > digits + 1) return refused;
  uint64_t number = std::stoull(value.substr(0, digits));
  if (value.size() == digits + 1) {
    switch (value[digits]) {
      case 'K':
      case 'k':
        number <<= 10;
        break;
      case 'M':
      case 'm':
        number <<= 20;
        break;
      case 'G':
      case 'g':
        number <<= 30;
        break;
      default:
        return refused;
    }
  }
  // The option's text becomes a plain byte count, the form AddLimit's callback parses: "25M" gives
  // 25 << 20 and leaves "26214400" here.
  value = std::to_string(number);
  return std::string();
}

// The callback runs only when the option is given, so *out otherwise stays empty. CLI11 applies
// the transform first: std::stoull then sees text already checked and, for a size, multiplied out.
// Counts are bounded by 4294967295, the largest value a 32-bit Number holds.
template <typename Number>
void AddLimit(CLI::App& app, const std::string& name, const std::string& help, std::optional<Number>* out, bool size) {
  app.add_option_function<std::string>(
         name, [out](const std::string& text) { *out = static_cast<Number>(std::stoull(text)); }, help)
      ->type_name(size ? "SIZE" : "N")
      ->transform(size ? rtscli::Refusing([name](std::string& value) { return SizeProblem(name, value); })
                       : rtscli::DecimalCount(name, "a number from 0 to 4294967295", 0, 4294967295u));
}

std::string Utf8(const std::u16string& text) { return platform::Utf16ToUtf8(text); }

}  // namespace

EngineKind DefaultEngineKind() { return ClamavAvailable() ? EngineKind::kClamav : EngineKind::kHash; }

// The callbacks write through the options pointer while the command line is parsed, so *options
// must live until then; an option not given leaves its field as it was.
void AddEngineOptions(CLI::App& app, EngineOptions* options) {
  const std::string group = "Scan engine";
  app.add_option_function<std::string>(
         "--engine",
         [options](const std::string& text) {
           // Anything but "hash" becomes kClamav; the check below runs first and lets "clamav"
           // through only where the build has libclamav.
           options->kind = text == "hash" ? EngineKind::kHash : EngineKind::kClamav;
         },
         std::string("clamav (libclamav") + (ClamavAvailable() ? ", the default)" : ": not in this build)") +
             " or hash (the stand-in: only the test signature" + (ClamavAvailable() ? ")" : "; the default)"))
      ->type_name("NAME")
      ->group(group)
      ->check(rtscli::Expects(
          "--engine", ClamavAvailable() ? "clamav or hash" : "hash (this build has no libclamav)",
          [](const std::string& text) { return text == "hash" || (text == "clamav" && ClamavAvailable()); }));
  // An empty path could not work as a value here: Choose takes an empty database to mean that none
  // was named.
  app.add_option_function<std::string>(
         "-d,--database",
         [options](const std::string& text) { options->database = platform::BytesToUtf16Lossless(text); },
         "libclamav's signature database: a folder of .cvd/.cld or plain signature files\n"
         "(.ndb .hdb .ldb .yar ...), or one such file (default: libclamav's folder, " +
             (ClamavAvailable() ? ClamavDefaultDatabase() : std::string("none here")) +
             ",\nelse the shipped test signatures)")
      ->type_name("DIR")
      ->group(group)
      ->check(rtscli::NonEmptyPath("--database"));
  app.add_option_function<std::string>(
         "--tempdir",
         [options](const std::string& text) { options->tempFolder = platform::BytesToUtf16Lossless(text); },
         "where libclamav makes a folder per scan and unpacks archives (default $TMPDIR or /tmp)")
      ->type_name("DIR")
      ->group(group)
      ->check(rtscli::NonEmptyPath("--tempdir"));
  app.add_flag("--clamav-cache", options->engineCache,
               "libclamav's own clean-file cache on (default off: the plug-in decides what is scanned)")
      ->group(group);
  AddLimit(app, "--max-filesize", "larger files are not judged (libclamav's default 100M)", &options->maxFileSize,
           true);
  AddLimit(app, "--max-scansize", "most data judged per file, archives unpacked (default 400M)", &options->maxScanSize,
           true);
  AddLimit(app, "--max-recursion", "deepest nesting of archives judged (default 17)", &options->maxRecursion, false);
  AddLimit(app, "--max-files", "most files judged in one archive (default 10000)", &options->maxFiles, false);
  AddLimit(app, "--max-scantime", "milliseconds a file's scan may take (default 120000)", &options->maxScanTimeMs,
           false);
  // AddLimit sets no group, so it is done here by name. get_option throws for a name that was not
  // added, so this list must match the calls above.
  for (const char* name : {"--max-filesize", "--max-scansize", "--max-recursion", "--max-files", "--max-scantime"})
    app.get_option(name)->group(group);
  // The two policy flags stay in options->policy: Choose does not copy them into the settings
  // libclamav is loaded with.
  app.add_flag("--limit-is-clean", options->policy.limitIsClean,
               "a file not wholly judged for a limit counts clean (default: not clean, scanned again)")
      ->group(group);
  app.add_flag("--error-is-clean", options->policy.errorIsClean,
               "a file the engine could not judge counts clean (default: not clean)")
      ->group(group);
}

const char* EngineOptionsUsage() {
  return "  --engine NAME      clamav (libclamav, the default on Linux) or hash (the stand-in)\n"
         "  -d, --database DIR libclamav's signatures: a folder of .cvd/.cld or .ndb/.hdb/.ldb/.yar\n"
         "                     files (default: libclamav's folder, else the shipped test signatures)\n"
         "  --clamav-cache     libclamav's own clean-file cache on (default off)\n"
         "  --tempdir DIR      libclamav's folder per scan and for unpacked archives (/tmp)\n"
         "  --max-filesize SIZE, --max-scansize SIZE, --max-recursion N, --max-files N,\n"
         "  --max-scantime MS  libclamav's limits (default its own); a file not wholly judged\n"
         "                     is not clean: allowed by the default answer, scanned again\n"
         "  --limit-is-clean, --error-is-clean   count such files clean instead\n";
}

void EngineStart::Start(const EngineOptions& options, const std::u16string& shippedSignatures, EngineSlot* slot) {
  Choose(options, shippedSignatures);
  Load(slot);
}

void EngineStart::Choose(const EngineOptions& options, const std::u16string& shippedSignatures,
                         const std::u16string& systemDatabase) {
  m_kind = options.kind;
  if (options.kind == EngineKind::kHash) {
    m_description = "the stand-in (hash): the test signature only";
    return;
  }
  ClamavSettings& settings = m_settings;
  settings.database = Utf8(options.database);
  // Only an unnamed database can fall back to the shipped signatures; one named with -d is kept
  // even if it holds none.
  if (settings.database.empty()) {
    // A fresh machine, before freshclam ran: the shipped signatures, and one line saying so.
    settings.database = systemDatabase.empty() ? ClamavDefaultDatabase() : Utf8(systemDatabase);
    if (ClamavCountSignatures(settings.database) == 0) {
      // The notice and m_standInFor take the empty folder's name before settings.database is
      // overwritten with the shipped one.
      m_standInFor = settings.database;
      m_notice = "no signature database in " + settings.database +
                 " (freshclam fills it, or name one with -d): only the shipped test signatures are loaded "
                 "(EICAR's and the test signature)";
      settings.database = Utf8(shippedSignatures);
    }
  }
  settings.engineCache = options.engineCache;
  settings.maxFileSize = options.maxFileSize;
  settings.maxScanSize = options.maxScanSize;
  settings.maxRecursion = options.maxRecursion;
  settings.maxFiles = options.maxFiles;
  settings.maxScanTimeMs = options.maxScanTimeMs;
  settings.tempFolder = Utf8(options.tempFolder);
  // Summary cuts the leading "libclamav, " off this text by its length, so the two must change
  // together.
  m_description = "libclamav, database " + settings.database;
}

void EngineStart::Load(EngineSlot* slot) {
  if (m_kind == EngineKind::kHash) {
    slot->Replace(std::make_shared<HashEngine>());
    return;
  }
  // The load's thread may outlive this object, so the lambda owns a copy of the settings and a
  // share of the ClamavInfo it fills.
  std::shared_ptr<ClamavInfo> info = m_info;
  slot->StartLoading(
      [settings = m_settings, info](std::string* error) { return LoadClamav(settings, info.get(), error); });
}

std::string EngineStart::Summary(const EngineSlot& slot) const {
  if (m_kind == EngineKind::kHash) return m_description;
  // Asking Done first keeps Wait below from blocking. It also guards m_info, which the load's
  // thread writes and which is read here only after the load is over.
  if (!slot.Done()) return m_description + ", still loading";
  std::string error;
  if (!slot.Wait(&error)) return "NOT LOADED: " + error;
  char seconds[32];
  std::snprintf(seconds, sizeof(seconds), "%.3f s", slot.LoadSeconds());
  // The substr drops 11 characters: "libclamav, database /sigs" becomes "database /sigs", so the
  // library's name is not repeated inside the parentheses.
  return "libclamav " + m_info->version + ", " + std::to_string(m_info->signatures) + " signatures (" +
         m_description.substr(std::string("libclamav, ").size()) + "), loaded and compiled in " + seconds;
}

}  // namespace rtshost
