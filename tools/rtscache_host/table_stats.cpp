/*
 * Turns the text of a dump file into one TableStats per table of its last report. The text is read
 * line by line: a heading opens a new table, and the labelled lines after it fill that table until
 * the CRC section or the end of the text. The result is all or nothing, so a missing counter or a
 * malformed number leaves the caller with an empty vector.
 */
#include "rtscache_host/table_stats.h"

#include <cstring>

namespace rtshost {

namespace {

constexpr char kReportStart[] = "          Threshold Mode: ";
constexpr char kTableStart[] = "*****************Cache Table ";
constexpr char kCrcStart[] = "*****************QXSM";

struct Counter {
  const char* label;
  uint32_t TableStats::*field;
};

// The text before a line's tab must equal a label in full, so these strings have to match the
// dump's wording exactly. Each entry added here also raises the number of counters a table must
// supply.
constexpr Counter kCounters[] = {
    {"cache table bucket deep", &TableStats::bucketDepth},
    {"cache table bucket size", &TableStats::bucketCount},
    {"items", &TableStats::items},
    {"collision", &TableStats::collisions},
    {"total query", &TableStats::queries},
    {"total insert", &TableStats::inserts},
    {"total hit", &TableStats::hits},
    {"waste cost", &TableStats::wasteCost},
    {"empty bucket", &TableStats::emptyBuckets},
};
constexpr size_t kCounterCount = sizeof(kCounters) / sizeof(kCounters[0]);

bool ParseNumber(const char* text, size_t length, uint32_t* out) {
  // Ten digits are the most a uint32_t needs, and even 9999999999 cannot overflow the 64-bit sum.
  // The range check below then lets 4294967295 through and refuses 4294967296.
  if (length == 0 || length > 10) return false;
  uint64_t value = 0;
  for (size_t i = 0; i < length; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + static_cast<uint64_t>(text[i] - '0');
  }
  if (value > 0xFFFFFFFFu) return false;
  *out = static_cast<uint32_t>(value);
  return true;
}

bool StartsWith(const char* line, size_t length, const char* prefix) {
  const size_t n = std::strlen(prefix);
  return length >= n && std::memcmp(line, prefix, n) == 0;
}

}  // namespace

bool ParseDumpReport(const std::string& text, std::vector<TableStats>* tables) {
  tables->clear();
  const size_t start = text.rfind(kReportStart);
  if (start == std::string::npos) return false;
  std::vector<TableStats> parsed;
  size_t seen = 0;  // counters of the current table
  for (size_t pos = start; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const char* line = text.data() + pos;
    size_t length = end - pos;
    // A carriage return left on the line would be taken as part of the number, and ParseNumber
    // would refuse it.
    if (length > 0 && line[length - 1] == '\r') --length;
    pos = end + 1;
    if (StartsWith(line, length, kCrcStart)) break;
    if (StartsWith(line, length, kTableStart)) {
      // A table is checked for completeness when the next heading arrives; the last one has no
      // successor and is checked after the loop.
      if (!parsed.empty() && seen != kCounterCount) return false;
      TableStats table;
      const size_t digits = std::strlen(kTableStart);
      size_t n = 0;
      while (digits + n < length && line[digits + n] >= '0' && line[digits + n] <= '9') ++n;
      if (!ParseNumber(line + digits, n, &table.index)) return false;
      parsed.push_back(table);
      seen = 0;
      continue;
    }
    if (parsed.empty() || StartsWith(line, length, "query\t")) continue;
    const char* tab = static_cast<const char*>(std::memchr(line, '\t', length));
    if (tab == nullptr) continue;
    const size_t labelLength = static_cast<size_t>(tab - line);
    for (const Counter& counter : kCounters) {
      if (labelLength == std::strlen(counter.label) && std::memcmp(line, counter.label, labelLength) == 0) {
        if (!ParseNumber(tab + 1, length - labelLength - 1, &(parsed.back().*counter.field))) return false;
        ++seen;
      }
    }
  }
  if (parsed.empty() || seen != kCounterCount) return false;
  *tables = parsed;
  return true;
}

}  // namespace rtshost
