/*
 * Turns the text of a settings file into a HostSettings, writes the default text, and hands the
 * values to the configuration service. One table, kSettings, ties a name in the file to its
 * configuration ID and its kind of value; ParseSettings looks names up there and passes the value
 * to Store, which checks it before it fills the field. Parsing works on a local copy that starts
 * from the defaults, so the caller's settings change only when the whole text is good.
 * ApplySettings makes no checks of its own and relies on those in Store.
 */
#include "rtscache_host/host_settings.h"

#include <set>
#include <sstream>

#include "platform/text.h"
#include "pluggable/store/record_chunk.h"
#include "pluggable/virus_scan_threshold_manager.h"
#include "rtscache/rtscache_ids.h"
#include "tarnref/config_service.h"

namespace rtshost {

namespace {

// Selects the conversion in Store: kBool goes through ParseBool, kUnsigned through ParseUnsigned.
// kText is stored as it stands, after a check tied to the configuration ID instead of the kind.
enum class Kind { kBool, kUnsigned, kText };

// One row of kSettings. The configuration ID is both the plug-in's key and the case label that
// finds the matching HostSettings field.
struct SettingInfo {
  // Compared byte for byte with the name in the file, so 'Serialize' does not match 'serialize'.
  const char* name;
  uint32_t configId;
  Kind kind;
  // Becomes the '#' line above the setting in the default file. It must stay on one line: a second
  // line would lack its '#' and be read as a setting.
  const char* note;
};

// The order here is the order in the default file. A new row needs its own case in
// DefaultValueText and in Store, because their default branches stand for threshold_mode: without
// one, the row would show and overwrite that field. ApplySettings needs a line for it too.
constexpr SettingInfo kSettings[] = {
    {"file_copy_cache", RTS_CFG_FILE_COPY_CACHE_ENABLE, Kind::kBool, "the file-copy cache (functions 10 and 11)"},
    {"write_exception_time_count", RTS_CFG_WRITE_EXCEPTION_TIME_COUNT, Kind::kUnsigned,
     "writes closer than this count as rapid"},
    {"write_exception_threshold", RTS_CFG_WRITE_EXCEPTION_THRESHOLD, Kind::kUnsigned,
     "rapid writes that make a write exception"},
    {"write_exception_time_reset", RTS_CFG_WRITE_EXCEPTION_TIME_RESET, Kind::kUnsigned,
     "a pause longer than this clears the count"},
    {"bucket_depth", RTS_CFG_CACHE_ENTRY_DEEP, Kind::kUnsigned,
     "records per hash bucket, 1 to 1024, or 0 for no limit (takes effect at start)"},
    {"serialize", RTS_CFG_CACHE_SERIALIZE_ENABLE, Kind::kBool, "save the cache file at stop, reload it at start"},
    {"scan_thresholds", RTS_CFG_VIRUS_SCAN_THRESHOLDS, Kind::kText,
     "scan count, allowed pattern releases; ... (threshold mode)"},
    {"threshold_mode", RTS_CFG_THRESHOLD_MODE_ENABLE, Kind::kBool,
     "re-scan by pattern age instead of purging on updates"},
};

// Strips carriage returns as well, so a file with CRLF line ends reads like one with LF. Text made
// of blanks alone gives an empty string; past that test, last is a valid position.
std::string Trim(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// A value echoed in a message, in quotes: a line of the file may hold any bytes, which
// are shown visibly (platform/text.h) rather than sent to the terminal.
std::string Quoted(const std::string& text) { return "'" + platform::ShownBytes(text) + "'"; }

// Folds ASCII letters by hand, so the locale has no say: 'ON' and 'Yes' are accepted, 'enabled'
// and an empty value are not. On failure *out is left alone.
bool ParseBool(const std::string& value, bool* out) {
  static const char* const kTrue[] = {"on", "true", "yes", "1"};
  static const char* const kFalse[] = {"off", "false", "no", "0"};
  std::string lower;
  for (char c : value) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  for (const char* word : kTrue) {
    if (lower == word) {
      *out = true;
      return true;
    }
  }
  for (const char* word : kFalse) {
    if (lower == word) {
      *out = false;
      return true;
    }
  }
  return false;
}

// Takes plain decimal digits, with no sign, blank or 0x. The largest ten-digit number, 9999999999,
// fits the 64-bit sum, so the sum cannot overflow before the range test: 4294967296 passes the
// length test and is refused there. Eleven digits are refused even when the leading ones are
// zeros.
bool ParseUnsigned(const std::string& value, uint32_t* out) {
  if (value.empty() || value.size() > 10) return false;
  uint64_t number = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return false;
    number = number * 10 + static_cast<uint64_t>(c - '0');
  }
  if (number > 0xFFFFFFFFu) return false;
  *out = static_cast<uint32_t>(number);
  return true;
}

// Reads the value from a default-constructed HostSettings, so the written file and the built-in
// defaults cannot drift apart. The words must be ones that Store accepts, as later runs parse the
// file.
std::string DefaultValueText(const SettingInfo& setting) {
  const HostSettings defaults;
  switch (setting.configId) {
    case RTS_CFG_FILE_COPY_CACHE_ENABLE:
      return defaults.fileCopyCache ? "on" : "off";
    case RTS_CFG_WRITE_EXCEPTION_TIME_COUNT:
      return std::to_string(defaults.writeExceptionTimeCount);
    case RTS_CFG_WRITE_EXCEPTION_THRESHOLD:
      return std::to_string(defaults.writeExceptionThreshold);
    case RTS_CFG_WRITE_EXCEPTION_TIME_RESET:
      return std::to_string(defaults.writeExceptionTimeReset);
    case RTS_CFG_CACHE_ENTRY_DEEP:
      return std::to_string(defaults.bucketDepth);
    case RTS_CFG_CACHE_SERIALIZE_ENABLE:
      return defaults.serialize ? "on" : "off";
    case RTS_CFG_VIRUS_SCAN_THRESHOLDS:
      return defaults.scanThresholds;
    default:
      return defaults.thresholdMode ? "on" : "off";
  }
}

// The plug-in's own reading of a threshold text: what it would refuse (and replace by
// its default without a word) is refused here, with the line that holds it.
bool ValidThresholds(const std::string& value) {
  // A throwaway manager that starts from the default thresholds: only its verdict on the new text
  // is wanted, and Store keeps the text itself unchanged.
  VirusScanThresholdManager thresholds(platform::Utf8ToUtf16(HostSettings().scanThresholds));
  return thresholds.AddThresholdsWithString(platform::Utf8ToUtf16(value));
}

// Stores a checked value into its field; false with *why when it does not convert.
bool Store(const SettingInfo& setting, const std::string& value, HostSettings* settings, std::string* why) {
  // The switch below reads whichever of the two its ID calls for. The checks all come before the
  // switch, so a refused value leaves *settings as it was. For bucket_depth the range test must
  // come first: 1025 is a good unsigned number and would pass the general test.
  bool flag = false;
  uint32_t number = 0;
  if (setting.kind == Kind::kBool && !ParseBool(value, &flag)) {
    *why = "expects on or off, not " + Quoted(value);
    return false;
  }
  // The bucket depth's range is the plug-in's, not the number's.
  if (setting.configId == RTS_CFG_CACHE_ENTRY_DEEP && (!ParseUnsigned(value, &number) || number > kMaxBucketDepth)) {
    *why = "expects 0 (no limit) or 1 to " + std::to_string(kMaxBucketDepth) + " records per bucket, not " +
           Quoted(value) + " (" + std::to_string(kMaxBucketDepth) + " holds " +
           std::to_string(kMaxBucketDepth * 8192ull) + " files in about " +
           std::to_string(kMaxBucketDepth * 8192ull * kRtsChunkSize >> 30) + " GiB)";
    return false;
  }
  if (setting.kind == Kind::kUnsigned && !ParseUnsigned(value, &number)) {
    *why = "expects an unsigned number from 0 to 4294967295, not " + Quoted(value);
    return false;
  }
  if (setting.configId == RTS_CFG_VIRUS_SCAN_THRESHOLDS && !ValidThresholds(value)) {
    *why =
        "expects pairs 'scan count, allowed releases' separated by ';', as the plug-in reads them "
        "('5, 0; 10, 1; 15, 2; -1, 14'), not " +
        Quoted(value);
    return false;
  }
  switch (setting.configId) {
    case RTS_CFG_FILE_COPY_CACHE_ENABLE:
      settings->fileCopyCache = flag;
      break;
    case RTS_CFG_WRITE_EXCEPTION_TIME_COUNT:
      settings->writeExceptionTimeCount = number;
      break;
    case RTS_CFG_WRITE_EXCEPTION_THRESHOLD:
      settings->writeExceptionThreshold = number;
      break;
    case RTS_CFG_WRITE_EXCEPTION_TIME_RESET:
      settings->writeExceptionTimeReset = number;
      break;
    case RTS_CFG_CACHE_ENTRY_DEEP:
      settings->bucketDepth = number;
      break;
    case RTS_CFG_CACHE_SERIALIZE_ENABLE:
      settings->serialize = flag;
      break;
    case RTS_CFG_VIRUS_SCAN_THRESHOLDS:
      settings->scanThresholds = value;
      break;
    default:
      settings->thresholdMode = flag;
      break;
  }
  return true;
}

}  // namespace

// Stops at the first bad line, numbered from 1 with blank and comment lines counted. Empty text is
// valid and gives the defaults.
bool ParseSettings(const std::string& text, const std::string& source, HostSettings* settings, std::string* error) {
  HostSettings parsed;
  std::set<std::string> seen;
  // A byte-order mark, as some editors write one, is no part of the first line.
  const bool bom = text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0;
  std::istringstream lines(bom ? text.substr(3) : text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    const auto fail = [&](const std::string& why) {
      *error = source + ":" + std::to_string(number) + ": " + why;
      return false;
    };
    // The first '#' ends the content wherever it stands, with no quoting or escape, so no value
    // can hold one: 'bucket_depth = 80 # big' leaves 'bucket_depth = 80'.
    const size_t comment = line.find('#');
    const std::string content = Trim(comment == std::string::npos ? line : line.substr(0, comment));
    if (content.empty()) continue;
    const size_t equals = content.find('=');
    if (equals == std::string::npos) return fail("expected 'name = value', found " + Quoted(content));
    // Split at the first '=', so a further one belongs to the value. An empty value gets past this
    // point and is refused by ParseBool or ParseUnsigned.
    const std::string name = Trim(content.substr(0, equals));
    const std::string value = Trim(content.substr(equals + 1));
    const SettingInfo* found = nullptr;
    for (const SettingInfo& candidate : kSettings) {
      if (name == candidate.name) found = &candidate;
    }
    if (found == nullptr) return fail("unknown setting " + Quoted(name));
    // insert reports false for a name already present. The repeat is an error even when both lines
    // give the same value.
    if (!seen.insert(name).second) return fail(Quoted(name) + " is set twice");
    std::string why;
    if (!Store(*found, value, &parsed, &why)) return fail(name + " " + why);
  }
  *settings = parsed;
  return true;
}

// Store accepts a depth of 0, so this is advice, not an error. The product for a million files is
// taken in 64 bits and shifted by 20, which rounds down to whole MiB.
std::string BucketDepthWarning(const HostSettings& settings) {
  if (settings.bucketDepth != 0) return std::string();
  return "bucket_depth = 0: buckets have no limit, so no record is evicted and the cache's memory grows with the "
         "tree, " +
         std::to_string(kRtsChunkSize) + " bytes for each file recorded (a million files: about " +
         std::to_string(1000000ull * kRtsChunkSize >> 20) + " MiB), and a look-up walks longer buckets";
}

std::string DefaultSettingsText() {
  std::string text =
      "# Settings of the scan cache, as rtscache-host hands them to the plug-in through the\n"
      "# host's configuration service. One 'name = value' per line; '#' starts a comment.\n\n";
  // For bucket_depth this yields a '#' line with note and ID, then 'bucket_depth = 50', which
  // ParseSettings reads back to the same value.
  for (const SettingInfo& setting : kSettings) {
    text += "# " + std::string(setting.note) + " (configuration ID " + std::to_string(setting.configId) + ")\n";
    text += std::string(setting.name) + " = " + DefaultValueText(setting) + "\n";
  }
  return text;
}

// StartedPlugin::Start calls this before it initializes the plug-in, so that settings which take
// effect at start, such as bucket_depth, are already in place.
void ApplySettings(const HostSettings& settings, tarnref::ConfigService& config) {
  config.SetValue(RTS_CFG_FILE_COPY_CACHE_ENABLE, settings.fileCopyCache);
  config.SetValue(RTS_CFG_WRITE_EXCEPTION_TIME_COUNT, settings.writeExceptionTimeCount);
  config.SetValue(RTS_CFG_WRITE_EXCEPTION_THRESHOLD, settings.writeExceptionThreshold);
  config.SetValue(RTS_CFG_WRITE_EXCEPTION_TIME_RESET, settings.writeExceptionTimeReset);
  config.SetValue(RTS_CFG_CACHE_ENTRY_DEEP, settings.bucketDepth);
  config.SetValue(RTS_CFG_CACHE_SERIALIZE_ENABLE, settings.serialize);
  config.SetValue(RTS_CFG_VIRUS_SCAN_THRESHOLDS, platform::Utf8ToUtf16(settings.scanThresholds));
  config.SetValue(RTS_CFG_THRESHOLD_MODE_ENABLE, settings.thresholdMode);
}

}  // namespace rtshost
