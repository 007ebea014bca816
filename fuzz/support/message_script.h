// Host messages described by fuzz bytes: a short program of put and item operations
// that builds a message through the host's message library, and the encoder that turns
// a message made by the product's own code back into such a program (for seeds).
//
// Program: u32 root name ID, then operations until the input ends:
//   0 begin item (ID)   1 end item   2 put int32 (ID, i32)   3 put uint32 (ID, u32)
//   4 put string (ID, length, bytes)   5 put wide string (ID, length, units)
//   6 put binary (ID, length, bytes)
// An ID is one byte: an index into the known IDs of the configuration messages, or any
// other value followed by an explicit u32. Items nest at most kMaxDepth deep; open
// items are closed at the end.
#pragma once

#include <cstdint>

#include "support/fuzz_bytes.h"
#include "tarn/tarn_types.h"

namespace rtsfuzz {

constexpr int kMaxScriptDepth = 6;

// A new message that the caller destroys; a zero handle when none could be made.
TARN_DataHandle BuildMessage(FuzzInput& in);

// The program that rebuilds the message as far as its fields and items use known IDs.
void EncodeMessage(TARN_DataHandle message, SeedWriter& out);

}  // namespace rtsfuzz
