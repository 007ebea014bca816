// Threshold texts, their validation and the allowance look-up.
#include "pluggable/virus_scan_threshold_manager.h"

#include <algorithm>
#include <string>
#include <utility>

#include "common/log/log_record.h"

namespace {

constexpr char16_t kLogSource[] = u"VirusScanThresholdManager";
// Above the largest count ParseInt32 lets through (2^31 - 1), so a closing catch-all keeps the
// runs in ascending order and the look-up needs no special case for it.
constexpr uint32_t kCatchAll = 0xFFFFFFFFu;

// Spaces (U+0020 only) removed, then each unit taken as its low byte.
std::string Narrow(const std::u16string& text) {
  std::string narrow;
  narrow.reserve(text.size());
  for (char16_t unit : text) {
    if (unit != u' ') narrow.push_back(static_cast<char>(unit & 0xFF));
  }
  return narrow;
}

// Pieces between separators, empty ones included.
std::vector<std::string> Split(const std::string& text, char separator) {
  // Empty text gives one empty piece, and a trailing separator gives an empty last one;
  // ParseThresholds therefore refuses both an empty text and a text ending in ';'.
  std::vector<std::string> pieces;
  size_t start = 0;
  for (;;) {
    const size_t end = text.find(separator, start);
    pieces.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) return pieces;
    start = end + 1;
  }
}

// A decimal integer filling the whole piece, with an optional sign, in the signed 32-bit range.
bool ParseInt32(const std::string& piece, int64_t* value) {
  size_t i = 0;
  bool negative = false;
  if (i < piece.size() && (piece[i] == '+' || piece[i] == '-')) negative = piece[i++] == '-';
  if (i == piece.size()) return false;
  int64_t magnitude = 0;
  for (; i < piece.size(); ++i) {
    if (piece[i] < '0' || piece[i] > '9') return false;
    magnitude = magnitude * 10 + (piece[i] - '0');
    // Checked at each digit, so a long number cannot overflow the 64-bit sum. 2^31 itself passes
    // here because it is valid with a minus sign; the final range test refuses it without one.
    if (magnitude > 0x80000000LL) return false;
  }
  *value = negative ? -magnitude : magnitude;
  return *value >= INT32_MIN && *value <= INT32_MAX;
}

}  // namespace

// Entries of the table the runs stand for: up to the last count, or one past the
// second to last when the catch-all closes the list.
uint32_t VirusScanThresholdManager::EntryCount(const std::vector<Run>& runs) {
  if (runs.empty()) return 0;
  // Entries start at count 0: "5,1;10,2" ends at 10 and has 11 entries. With ";-1,3" added, the
  // catch-all takes one more, at index 11, which makes 12. Reading the second to last run is sound
  // because ParseThresholds refuses a catch-all that stands alone.
  if (runs.back().uiLastCount != kCatchAll) return runs.back().uiLastCount + 1;
  return runs[runs.size() - 2].uiLastCount + 2;
}

VirusScanThresholdManager::VirusScanThresholdManager(std::u16string defaultThresholds)
    : m_strDefaultThresholds(std::move(defaultThresholds)) {}

bool VirusScanThresholdManager::ParseThresholds(const std::u16string& text, std::vector<Run>* runs) {
  const std::vector<std::string> pairs = Split(Narrow(text), ';');
  std::vector<Run> parsed;
  parsed.reserve(pairs.size());
  for (size_t index = 0; index < pairs.size(); ++index) {
    const std::vector<std::string> numbers = Split(pairs[index], ',');
    int64_t count = 0;
    int64_t diff = 0;
    if (numbers.size() != 2 || !ParseInt32(numbers[0], &count) || !ParseInt32(numbers[1], &diff)) return false;
    if (diff < 0 || count < -1) return false;
    const bool catchAll = count == -1;
    if (catchAll && (index == 0 || index + 1 != pairs.size())) return false;
    if (!parsed.empty()) {
      // Counts and differences must both rise strictly; the binary search in GetAllowedVerDiff
      // depends on the order of the counts.
      if (!catchAll && count <= parsed.back().uiLastCount) return false;
      if (diff <= parsed.back().uiVerDiff) return false;
    }
    parsed.push_back(Run{catchAll ? kCatchAll : static_cast<uint32_t>(count), static_cast<uint32_t>(diff)});
  }
  *runs = std::move(parsed);
  return true;
}

bool VirusScanThresholdManager::AddThresholdsWithString(const std::u16string& text) {
  RTS_LOG(2, "AddThresholdsWithString ", text);
  std::vector<Run> runs;
  if (!ParseThresholds(text, &runs)) {
    RTS_LOG(2, "AddThresholdsWithString with invalid input; Load default instead");
    LoadDefaultThresholds();
    return false;
  }
  // Taken before the swap, after which `runs` holds the old table. Parsing and counting stay
  // outside the lock, so readers wait only for the exchange.
  const uint32_t count = EntryCount(runs);
  platform::LockHold hold(m_mutex);
  m_runs.swap(runs);
  m_uiThresholdCount = count;
  return true;
}

void VirusScanThresholdManager::LoadDefaultThresholds() {
  RTS_LOG(2, "VirusScanThresholdManager::LoadDefaultThresholds()");
  // An invalid default would send the fallback round again: install nothing instead.
  std::vector<Run> runs;
  // On this return a table installed earlier stays in force.
  if (!ParseThresholds(m_strDefaultThresholds, &runs)) return;
  AddThresholdsWithString(m_strDefaultThresholds);
}

uint32_t VirusScanThresholdManager::GetAllowedVerDiff(uint32_t scanCount) const {
  platform::LockHold hold(m_mutex);
  if (m_runs.empty()) return 0;
  // Finds the first run whose last count is not below scanCount. With "5,1;10,2", count 5 gives 1,
  // count 6 gives 2, and count 11 runs off the end and takes the last difference, 2.
  const auto run = std::lower_bound(m_runs.begin(), m_runs.end(), scanCount,
                                    [](const Run& r, uint32_t count) { return r.uiLastCount < count; });
  return run == m_runs.end() ? m_runs.back().uiVerDiff : run->uiVerDiff;
}

uint32_t VirusScanThresholdManager::GetLastAllowedVerDiff() const {
  platform::LockHold hold(m_mutex);
  return m_runs.empty() ? 0 : m_runs.back().uiVerDiff;
}

uint32_t VirusScanThresholdManager::GetThresholdCount() const {
  platform::LockHold hold(m_mutex);
  return m_uiThresholdCount;
}
