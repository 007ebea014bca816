// Key texts: bounded copies into 260-character buffers and the C locale's upper-casing
// (a to z only), so a key hashes the same on every platform and across restarts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pluggable/store/cache_node.h"

namespace rts {

// Copies at most 259 characters of src upper-cased, stopping at its terminator, and
// terminates. Units after the terminator up to keyChars are zeroed so that a key is
// deterministic. One pass: the copy and the upper-casing of a key are most of a
// look-up's own work.
void CopyUpperKeyText(char16_t (&dst)[kRtsMaxPath], const char16_t* src, uint32_t keyChars);
// The same copy, returning the record store's hash of the key it made (ht_hash over
// RtsKeyBytes(keyChars) bytes of dst) from the same pass: the scan path reads each unit
// once. keyChars is at most 259.
uint32_t CopyUpperKeyTextHashed(char16_t (&dst)[kRtsMaxPath], const char16_t* src, uint32_t keyChars);
// Upper-cases in place up to the terminator or the end of the buffer.
void UpperCaseKey(char16_t (&text)[kRtsMaxPath]);
// Length of a terminated text, looking at most at max units; max when none is there.
size_t BoundedLength(const char16_t* text, size_t max);

}  // namespace rts
