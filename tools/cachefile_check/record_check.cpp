/*
 * Judges records singly in CheckRecord, then against each other in CheckDuplicateKeys. A bad
 * length or a missing terminator sets the error and returns false; an odd key, hash or flag gives
 * a warning and the record stays in. Callers first set the inspection's image and make sure a full
 * record lies at the offset. The duplicate search takes records that passed CheckRecord, because
 * their lengths bound the bytes it hashes and compares.
 */
#include "cachefile_check/record_check.h"

#include <cstddef>
#include <cstring>
#include <unordered_map>

#include "pluggable/persist/snapshot_format.h"
#include "pluggable/store/hash_table.h"

namespace rtsinspect {

namespace {

constexpr uint64_t kLengthOffset = offsetof(_record_info_, uiFileNameLength);
constexpr uint64_t kHashOffset = offsetof(_record_info_, uiPathHash);
constexpr uint64_t kWriteExceptionOffset = offsetof(_record_info_, bWriteException);

// FNV-1a over the key's bytes and its stored hash: the loader's tables refuse a second
// entry with the same hash and key.
uint64_t Fingerprint(const _record_info_& record) {
  // The stored hash goes into the start value. Two bytes a character are then mixed in up to the
  // length, so whatever follows the terminator has no effect.
  uint64_t value = 0xcbf29ce484222325ull ^ record.uiPathHash;
  const auto* bytes = reinterpret_cast<const uint8_t*>(record.szFileName);
  for (uint32_t i = 0; i < 2 * record.uiFileNameLength; ++i) value = (value ^ bytes[i]) * 0x100000001b3ull;
  return value;
}

bool SameKey(const _record_info_& a, const _record_info_& b) {
  return a.uiPathHash == b.uiPathHash && a.uiFileNameLength == b.uiFileNameLength &&
         std::memcmp(a.szFileName, b.szFileName, 2 * a.uiFileNameLength) == 0;
}

}  // namespace

bool CheckRecord(uint64_t offset, const std::string& where, Inspection* inspection, InspectedRecord* out) {
  out->offset = offset;
  const _record_info_ record = inspection->Record(*out);
  const uint32_t length = record.uiFileNameLength;
  // Comes first because the length indexes the key buffer below: 259 leaves the last unit for the
  // terminator, 260 would point past the buffer.
  if (length >= RTS_MAX_PATH) {
    inspection->Fail(offset + kLengthOffset, where + " uiFileNameLength",
                     std::to_string(length) + " characters do not fit the 260-unit key buffer (at most 259)");
    return false;
  }
  if (!rts::IsRecordKeySound(record)) {
    // The key starts the record, two bytes a unit: with length 10 the terminator is due at offset
    // + 20.
    inspection->Fail(offset + 2ull * length, where + " szFileName",
                     "the key is not terminated at its length " + std::to_string(length) + " (unit " +
                         Hex32(record.szFileName[length]) + " instead of 0)");
    return false;
  }
  out->keyHash = ht_hash(record.szFileName, RtsKeyBytes(length));
  if (length == 0) {
    inspection->Warn(offset + kLengthOffset, where + " uiFileNameLength", "an empty key: no request asks for it");
  }
  // Stops at the first oddity, so this loop gives a key at most one warning.
  for (uint32_t i = 0; i < length; ++i) {
    const char16_t unit = record.szFileName[i];
    if (unit == 0) {
      inspection->Warn(offset + 2ull * i, where + " szFileName",
                       "a terminator inside the key at character " + std::to_string(i));
      break;
    }
    if (unit >= u'a' && unit <= u'z') {
      inspection->Warn(offset + 2ull * i, where + " szFileName",
                       "lower-case letters in the key: requests are upper-cased, so none finds it");
      break;
    }
  }
  if (out->keyHash != record.uiPathHash) {
    inspection->Warn(offset + kHashOffset, where + " uiPathHash",
                     Hex32(record.uiPathHash) + " is not the key's hash " + Hex32(out->keyHash) +
                         ": the loader files the record under it, where look-ups do not search");
  }
  if (record.bWriteException > 1) {
    inspection->Warn(offset + kWriteExceptionOffset, where + " bWriteException",
                     std::to_string(record.bWriteException) + " is neither 0 nor 1");
  }
  return true;
}

void CheckDuplicateKeys(const TableSection& section, const std::string& table, Inspection* inspection) {
  // Different keys may share a fingerprint, so one value can hold several entries and SameKey
  // decides.
  std::unordered_multimap<uint64_t, size_t> seen;
  seen.reserve(section.records.size());
  for (size_t i = 0; i < section.records.size(); ++i) {
    const _record_info_ record = inspection->Record(section.records[i]);
    const uint64_t fingerprint = Fingerprint(record);
    const auto range = seen.equal_range(fingerprint);
    bool duplicate = false;
    for (auto it = range.first; it != range.second && !duplicate; ++it) {
      if (!SameKey(inspection->Record(section.records[it->second]), record)) continue;
      duplicate = true;
      inspection->Warn(
          section.records[i].offset, table + " record " + std::to_string(i),
          "the same key as record " + std::to_string(it->second) + ": the loader keeps the first and drops this one");
    }
    // Only the first copy is entered: if records 0, 4 and 9 share a key, both warnings name record
    // 0.
    if (!duplicate) seen.emplace(fingerprint, i);
  }
}

}  // namespace rtsinspect
