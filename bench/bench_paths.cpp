/*
 * Builds repeatable path keys from a seeded generator, picks the order in which they are probed,
 * and hashes a key in its upper-cased form. A path depends on the seed, the index and the number
 * of draws made before it, so equal sets need the same sequence of Make calls. ProbeOrder returns
 * pointers into the caller's vector, which must stay alive and unchanged while they are used.
 */
#include "bench_paths.h"

#include "pluggable/key_text.h"
#include "pluggable/store/hash_table.h"

namespace rtsbench {

namespace {

const char16_t* const kParts[] = {u"Program Files", u"Windows",    u"System32", u"Users",   u"Public",
                                  u"Documents",     u"AppData",    u"Local",    u"Temp",    u"Vendor",
                                  u"Application",   u"bin",        u"lib",      u"drivers", u"Microsoft.NET",
                                  u"Framework64",   u"v4.0.30319", u"assembly"};
constexpr size_t kPartCount = sizeof(kParts) / sizeof(kParts[0]);

}  // namespace

// The state wraps modulo 2^32. The low bits of such a generator repeat quickly, so they are
// dropped.
uint32_t PathMaker::Next() {
  m_state = m_state * 1664525u + 1013904223u;
  return m_state >> 8;
}

std::u16string PathMaker::Make(size_t index) {
  std::u16string path = u"c:";
  const size_t target = 40 + Next() % 161;
  // With a target of 60, folders are added until the path has 48 characters or more; the file name
  // follows.
  while (path.size() + 12 < target) {
    path += u"\\";
    path += kParts[Next() % kPartCount];
  }
  path += u"\\f";
  for (char c : std::to_string(index)) path.push_back(static_cast<char16_t>(c));
  path += u".dll";
  if (path.size() > kRtsMaxPath - 1) path.resize(kRtsMaxPath - 1);
  return path;
}

std::vector<std::u16string> MakePaths(size_t count, uint32_t seed) {
  PathMaker maker(seed);
  std::vector<std::u16string> paths;
  paths.reserve(count);
  for (size_t i = 0; i < count; ++i) paths.push_back(maker.Make(i));
  return paths;
}

std::vector<std::u16string> MakeAbsentPaths() {
  auto paths = MakePaths(kProbeCount, 2);
  for (auto& p : paths) p += u"x";
  return paths;
}

std::vector<const std::u16string*> ProbeOrder(const std::vector<std::u16string>& keys) {
  std::vector<const std::u16string*> probes(keys.size() < kProbeCount ? keys.size() : kProbeCount);
  // 7919 is prime, so no key repeats unless the key count is a multiple of it. Without keys the
  // loop does not run, and the modulo never sees zero.
  for (size_t k = 0; k < probes.size(); ++k) probes[k] = &keys[(k * 7919) % keys.size()];
  return probes;
}

std::u16string BaseName(const std::u16string& path) {
  const size_t slash = path.rfind(u'\\');
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// length plus the terminator must fit in kRtsMaxPath units.
uint32_t KeyHash(const char16_t* text, uint32_t length) {
  char16_t key[kRtsMaxPath];
  rts::CopyUpperKeyText(key, text, length);
  return ht_hash(key, RtsKeyBytes(length));
}

}  // namespace rtsbench
