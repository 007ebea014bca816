// Threshold texts from arbitrary bytes (UTF-16LE units). Compared with a reference
// reading of the rules: validity, the table's entry count and the allowance of every
// scan count around each pair; and spaces, which are removed first, change nothing.
#include <cstdint>
#include <string>
#include <vector>

#include "pluggable/virus_scan_threshold_manager.h"
#include "support/fuzz_bytes.h"
#include "support/fuzz_check.h"
#include "support/fuzz_log.h"

namespace {

// Four pairs of scan count and allowed difference: up to 5 scans allow 0, up to 10 allow 1, up to
// 15 allow 2, and more allow 14.
constexpr char16_t kDefaultText[] = u"5, 0; 10, 1; 15, 2; -1, 14";

struct Pair {
  int64_t count;  // -1: every higher count
  int64_t diff;
};

// Returns one piece more than there are separators, so "5,0;" gives "5,0" and an empty piece,
// which the parser then rejects.
std::vector<std::string> SplitKeepingEmpty(const std::string& text, char separator) {
  std::vector<std::string> pieces(1);
  for (char c : text) {
    if (c == separator) {
      pieces.emplace_back();
    } else {
      pieces.back().push_back(c);
    }
  }
  return pieces;
}

// Accepts one optional sign and then digits only, within the int32 range. *value may already be
// set when the range test fails.
bool Decimal(const std::string& piece, int64_t* value) {
  std::string digits = piece;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
    negative = digits[0] == '-';
    digits.erase(0, 1);
  }
  if (digits.empty()) return false;
  int64_t magnitude = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    // Tested before the multiplication, so the 64-bit value cannot overflow however many digits
    // follow.
    if (magnitude > (int64_t{1} << 40)) return false;  // far outside 32 bits already
    magnitude = magnitude * 10 + (c - '0');
  }
  *value = negative ? -magnitude : magnitude;
  return *value >= INT32_MIN && *value <= INT32_MAX;
}

// The rules, read independently of the implementation.
bool ReferenceParse(const std::u16string& text, std::vector<Pair>* pairs) {
  std::string narrow;
  for (char16_t unit : text) {
    // The full unit is compared with the space, but only its low byte is kept: 0x0135 reads as
    // '5', while 0x0120 becomes a space byte that stays and makes the number invalid.
    if (unit != 0x20) narrow.push_back(static_cast<char>(unit & 0xFF));
  }
  const std::vector<std::string> pieces = SplitKeepingEmpty(narrow, ';');
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::vector<std::string> numbers = SplitKeepingEmpty(pieces[i], ',');
    Pair p{};
    if (numbers.size() != 2 || !Decimal(numbers[0], &p.count) || !Decimal(numbers[1], &p.diff)) return false;
    if (p.diff < 0) return false;
    if (p.count == -1) {
      // The open-ended pair must be last and must follow another, so "-1, 14" alone is invalid.
      // ReferenceCount relies on this when it reads the pair before it.
      if (i == 0 || i + 1 != pieces.size()) return false;
    } else if (p.count < 0) {
      return false;
    }
    if (!pairs->empty()) {
      // Counts and differences must both rise strictly. The -1 pair is exempt from the count rule
      // only, so "5, 3; -1, 2" is invalid.
      if (p.count != -1 && p.count <= pairs->back().count) return false;
      if (p.diff <= pairs->back().diff) return false;
    }
    pairs->push_back(p);
  }
  return true;
}

// One entry for each scan count from 0 to the last one, plus one for all higher counts if the text
// ends in -1. "5, 0; 10, 1" gives 11, and the default text gives 15 + 2 = 17.
uint64_t ReferenceCount(const std::vector<Pair>& pairs) {
  if (pairs.back().count != -1) return static_cast<uint64_t>(pairs.back().count) + 1;
  return static_cast<uint64_t>(pairs[pairs.size() - 2].count) + 2;
}

// The first pair whose count is not exceeded decides: with the default text, 7 passes 5 and stops
// at 10, giving 1.
uint32_t ReferenceAllowance(const std::vector<Pair>& pairs, uint64_t scanCount) {
  for (const Pair& p : pairs) {
    if (p.count == -1 || scanCount <= static_cast<uint64_t>(p.count)) return static_cast<uint32_t>(p.diff);
  }
  // Reached when the text has no -1 pair and the count is above the last one; the last difference
  // then applies.
  return static_cast<uint32_t>(pairs.back().diff);
}

// The scan counts where the answer can change, and the ends.
std::vector<uint32_t> Probes(const std::vector<Pair>& pairs) {
  std::vector<uint32_t> probes = {0, 1, UINT32_MAX, UINT32_MAX - 1};
  for (const Pair& p : pairs) {
    if (p.count < 0) continue;
    const uint32_t c = static_cast<uint32_t>(p.count);
    probes.push_back(c);
    // Cannot wrap, since a parsed count is at most INT32_MAX.
    probes.push_back(c + 1);
    if (c > 0) probes.push_back(c - 1);
  }
  return probes;
}

void ExpectTable(const VirusScanThresholdManager& mgr, const std::vector<Pair>& pairs) {
  FUZZ_CHECK(mgr.GetThresholdCount() == ReferenceCount(pairs));
  FUZZ_CHECK(mgr.GetLastAllowedVerDiff() == static_cast<uint32_t>(pairs.back().diff));
  for (uint32_t probe : Probes(pairs)) FUZZ_CHECK(mgr.GetAllowedVerDiff(probe) == ReferenceAllowance(pairs, probe));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  rtsfuzz::EnableAllLogLevels();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  rtsfuzz::FuzzInput in(data, size);
  // An odd last byte is left out.
  const std::u16string text = in.Text16(size / 2);
  rtsfuzz::QuietLog quiet;

  std::vector<Pair> expected;
  const bool valid = ReferenceParse(text, &expected);
  if (!valid) {
    // A failed parse leaves the pairs read before the error, which would break the rising order
    // when the default is parsed into the same vector.
    expected.clear();
    FUZZ_CHECK(ReferenceParse(kDefaultText, &expected));
  }

  VirusScanThresholdManager mgr(kDefaultText);
  // The default text is not in force before the first parse: it would allow 1 at a scan count of
  // 7, not 0.
  FUZZ_CHECK(mgr.GetThresholdCount() == 0 && mgr.GetAllowedVerDiff(7) == 0);
  // A refused text must return false and still leave a usable table, the one of the default text.
  FUZZ_CHECK(mgr.AddThresholdsWithString(text) == valid);
  ExpectTable(mgr, expected);

  // Spaces go first: without them the text means the same.
  std::u16string withoutSpaces;
  for (char16_t unit : text) {
    if (unit != u' ') withoutSpaces.push_back(unit);
  }
  VirusScanThresholdManager other(kDefaultText);
  // A fresh manager, so that nothing from the first parse can hide a difference.
  FUZZ_CHECK(other.AddThresholdsWithString(withoutSpaces) == valid);
  ExpectTable(other, expected);
  return 0;
}
