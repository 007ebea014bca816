/*
 * Runs a byte program that builds a nested message, and writes such a program from an existing
 * message. The builder keeps a stack of open handles with the root at the bottom: puts go to the
 * top, and closing an item moves it into the one below. The encoder walks the known IDs, first the
 * fields and then the items, recursing into each item. Both sides share the ID table, the
 * operation numbers and the depth limit, so a change to one must suit the other.
 */
#include "support/message_script.h"

#include <vector>

#include "tarn/tarn_msg.h"

namespace rtsfuzz {

namespace {

// Field and item IDs of the configuration batch, header, command and value messages.
constexpr uint32_t kKnownIDs[] = {0x70001, 0x70002, 0x70003, 0x70004, 0x70005, 0x70006, 0x70007,
                                  0x70008, 0x20515, 0x207d3, 0x10002, 0x2076d, 0x2076e, 0x10001,
                                  0x20641, 0x20640, 0x10003, 0x20899, 0x2089a, 0x2089b, 0};
// Positions in the table are the format: with 21 entries, selectors 0 to 20 are indexes and 21 to
// 255 announce a u32. Inserting or reordering entries changes the meaning of existing inputs.
constexpr uint8_t kKnownCount = sizeof(kKnownIDs) / sizeof(kKnownIDs[0]);
constexpr uint8_t kExplicitID = 0xFF;

// The order is the format too. The builder takes the byte modulo kOpCount, so 9 also means kInt32
// (9 % 7 = 2).
enum Op : uint8_t { kBegin, kEnd, kInt32, kUInt32, kString, kWString, kBinary, kOpCount };

uint32_t ReadID(FuzzInput& in) {
  const uint8_t selector = in.U8();
  return selector < kKnownCount ? kKnownIDs[selector] : in.U32();
}

void WriteID(SeedWriter& out, uint32_t id) {
  for (uint8_t i = 0; i < kKnownCount; ++i) {
    if (kKnownIDs[i] == id) {
      out.U8(i);
      return;
    }
  }
  out.U8(kExplicitID).U32(id);
}

// Adds the innermost open item to its container and drops its own handle.
void CloseItem(std::vector<TARN_DataHandle>& open) {
  // Needs at least two open handles: after the pop, back() is the container, and the root has
  // none.
  TARN_DataHandle item = open.back();
  open.pop_back();
  TARN_Msg_PutData(open.back(), item);
  TARN_Msg_DestroyDataHandle(&item);
}

void EncodeFields(TARN_DataHandle message, uint32_t id, SeedWriter& out) {
  // One ID can hold several values, perhaps of different types, so each index is tried with every
  // getter in turn. The first index that none accepts ends the list.
  for (uint32_t index = 0;; ++index) {
    int32_t i32 = 0;
    if (TARN_Msg_GetInt32At(message, id, index, &i32) >= 0) {
      out.U8(kInt32);
      WriteID(out, id);
      out.I32(i32);
      continue;
    }
    uint32_t u32 = 0;
    if (TARN_Msg_GetUInt32At(message, id, index, &u32) >= 0) {
      out.U8(kUInt32);
      WriteID(out, id);
      out.U32(u32);
      continue;
    }
    uint32_t length = 0;
    if (TARN_Msg_GetStringAt(message, id, index, nullptr, 0, &length) >= 0) {
      std::vector<char> text(length + 1);
      TARN_Msg_GetStringAt(message, id, index, text.data(), length + 1, &length);
      out.U8(kString);
      WriteID(out, id);
      out.Length(length).Bytes(text.data(), length);
      continue;
    }
    if (TARN_Msg_GetWStringAt(message, id, index, nullptr, 0, &length) >= 0) {
      std::vector<char16_t> text(length + 1);
      TARN_Msg_GetWStringAt(message, id, index, text.data(), length + 1, &length);
      out.U8(kWString);
      WriteID(out, id);
      out.Length(length).Text16(std::u16string(text.data(), length));
      continue;
    }
    if (TARN_Msg_GetBinaryAt(message, id, index, nullptr, 0, &length) >= 0) {
      // The extra byte keeps the buffer pointer non-null when the binary is empty.
      std::vector<unsigned char> bytes(length + 1);
      TARN_Msg_GetBinaryAt(message, id, index, bytes.data(), length, &length);
      out.U8(kBinary);
      WriteID(out, id);
      out.Length(length).Bytes(bytes.data(), length);
      continue;
    }
    return;
  }
}

void EncodeBody(TARN_DataHandle message, SeedWriter& out, int depth) {
  for (uint32_t id : kKnownIDs) EncodeFields(message, id, out);
  // The root is depth 0, so items are written down to level 6, which still gets its fields. This
  // matches the deepest nesting the builder accepts.
  if (depth >= kMaxScriptDepth) return;
  for (uint32_t id : kKnownIDs) {
    for (uint32_t index = 0;; ++index) {
      TARN_DataHandle item{0, 0};
      TARN_Msg_CreateDataHandle(0, &item);
      if (TARN_Msg_GetDataAt(message, id, index, &item) < 0) {
        // The handle was created for the look-up, so it is destroyed here too, when no further
        // item exists.
        TARN_Msg_DestroyDataHandle(&item);
        break;
      }
      out.U8(kBegin);
      WriteID(out, id);
      EncodeBody(item, out, depth + 1);
      out.U8(kEnd);
      TARN_Msg_DestroyDataHandle(&item);
    }
  }
}

}  // namespace

TARN_DataHandle BuildMessage(FuzzInput& in) {
  std::vector<TARN_DataHandle> open(1, TARN_DataHandle{0, 0});
  if (TARN_Msg_CreateDataHandle(in.U32(), &open[0]) < 0) return TARN_DataHandle{0, 0};
  while (!in.Empty()) {
    switch (in.U8() % kOpCount) {
      case kBegin: {
        const uint32_t nameID = ReadID(in);
        // The stack includes the root, so a size of 7 means six nested items. The ID is read
        // before this test, so a refused begin still consumes its bytes and the next operation
        // starts at the right place. Its fields then land in the current item.
        if (open.size() > kMaxScriptDepth) break;
        TARN_DataHandle item{0, 0};
        if (TARN_Msg_CreateDataHandle(nameID, &item) >= 0) open.push_back(item);
        break;
      }
      case kEnd:
        // An end without an open item is ignored, so the root stays on the stack until the return.
        if (open.size() > 1) CloseItem(open);
        break;
      case kInt32: {
        // The ID comes first in the input. Reading it inside the call would leave the order of the
        // two reads to the compiler.
        const uint32_t id = ReadID(in);
        TARN_Msg_PutInt32(open.back(), id, in.I32());
        break;
      }
      case kUInt32: {
        const uint32_t id = ReadID(in);
        TARN_Msg_PutUInt32(open.back(), id, in.U32());
        break;
      }
      case kString: {
        const uint32_t id = ReadID(in);
        const std::vector<uint8_t> bytes = in.Bytes(in.Length());
        TARN_Msg_PutString(open.back(), id, reinterpret_cast<const char*>(bytes.data()),
                           static_cast<uint32_t>(bytes.size()));
        break;
      }
      case kWString: {
        const uint32_t id = ReadID(in);
        const std::u16string text = in.Text16(in.Length());
        TARN_Msg_PutWString(open.back(), id, text.data(), static_cast<uint32_t>(text.size()));
        break;
      }
      case kBinary: {
        const uint32_t id = ReadID(in);
        const std::vector<uint8_t> bytes = in.Bytes(in.Length());
        TARN_Msg_PutBinary(open.back(), id, bytes.data(), static_cast<uint32_t>(bytes.size()));
        break;
      }
    }
  }
  while (open.size() > 1) CloseItem(open);
  // The items' own handles are gone by now, so the root is the one handle the caller has to
  // destroy.
  return open[0];
}

void EncodeMessage(TARN_DataHandle message, SeedWriter& out) {
  uint32_t nameID = 0;
  TARN_Msg_GetNameID(message, &nameID);
  out.U32(nameID);
  EncodeBody(message, out, 0);
}

}  // namespace rtsfuzz
