// Handles: sharing and reference counts, replacing what an out handle held, items
// owned by their container, and handles that must fail without harm.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/message_helper.h"
#include "tarn/tarn_msg.h"
#include "tarnref/message_stats.h"
#include "tarnref/results.h"

namespace {

using hosttest::IsZero;
using hosttest::OwnedMessage;
using hosttest::SameHandle;

// Follows messages through their handles: a message lives as long as a handle or a container
// refers to it, and a handle stops working once it has been destroyed. Sharing a message or
// fetching an item adds a handle, and if the out variable already held a live one, that reference
// is released first. The tests prove this by comparing the library's counts of live messages and
// handles with a baseline taken at their start. They also keep plain copies of handles from before
// a destroy, because the destroy zeroes the variable it is given. ReadInt turns any failed read
// into -1, so the values stored for it are positive.
int32_t ReadInt(TARN_DataHandle h, uint32_t field = 1) {
  int32_t v = -1;
  return TARN_Msg_GetInt32At(h, field, 0, &v) == tarnref::kOk ? v : -1;
}

TEST(MessageHandles, SharedReferencesOutliveEachOther) {
  // Baselines are used instead of zero so that messages alive elsewhere in the process do not
  // upset the comparison.
  const size_t messages = tarnref::LiveMessages();
  const size_t handles = tarnref::LiveMessageHandles();

  TARN_DataHandle a{};
  ASSERT_EQ(TARN_Msg_CreateDataHandle(3, &a), tarnref::kOk);
  EXPECT_FALSE(IsZero(a));
  // An out handle has to start as zero or as a live handle. Zero means there is nothing to
  // release, while leftover bits would be refused as a bad handle.
  TARN_DataHandle b{};
  ASSERT_EQ(TARN_Msg_ShareDataHandle(a, &b), tarnref::kOk);
  EXPECT_FALSE(SameHandle(a, b));  // a second reference has a handle of its own
  EXPECT_EQ(tarnref::LiveMessages(), messages + 1);
  // Two handles but one message: sharing adds a reference and copies no content.
  EXPECT_EQ(tarnref::LiveMessageHandles(), handles + 2);

  ASSERT_EQ(TARN_Msg_PutInt32(a, 1, 42), tarnref::kOk);
  EXPECT_EQ(ReadInt(b), 42);  // one message behind both

  // Destroying clears a itself, so this copy is what lets the test use the old value afterwards.
  const TARN_DataHandle staleA = a;
  ASSERT_EQ(TARN_Msg_DestroyDataHandle(&a), tarnref::kOk);
  EXPECT_TRUE(IsZero(a));
  EXPECT_EQ(ReadInt(b), 42);
  // The message is still alive through b, yet the old handle does not reach it: validity belongs
  // to the handle and not to the message.
  EXPECT_EQ(TARN_Msg_PutInt32(staleA, 1, 1), tarnref::kErrBadHandle);
  EXPECT_EQ(tarnref::LiveMessages(), messages + 1);

  const TARN_DataHandle staleB = b;
  ASSERT_EQ(TARN_Msg_DestroyDataHandle(&b), tarnref::kOk);
  EXPECT_EQ(tarnref::LiveMessages(), messages);
  EXPECT_EQ(tarnref::LiveMessageHandles(), handles);
  int32_t v = 0;
  EXPECT_EQ(TARN_Msg_GetInt32At(staleB, 1, 0, &v), tarnref::kErrBadHandle);
  // Destroy needs a variable it can write to, and staleB is const.
  TARN_DataHandle again = staleB;
  EXPECT_EQ(TARN_Msg_DestroyDataHandle(&again), tarnref::kErrBadHandle);  // twice is an error, not a double free
}

TEST(MessageHandles, SharingIntoALiveHandleReleasesWhatItHeld) {
  const size_t messages = tarnref::LiveMessages();
  OwnedMessage source(1);
  ASSERT_EQ(TARN_Msg_PutInt32(source.h, 1, 11), tarnref::kOk);
  OwnedMessage target(2);
  // Sharing overwrites target.h, so the old value is kept to show that it stopped working.
  const TARN_DataHandle before = target.h;
  ASSERT_EQ(tarnref::LiveMessages(), messages + 2);

  ASSERT_EQ(TARN_Msg_ShareDataHandle(source.h, &target.h), tarnref::kOk);
  EXPECT_EQ(tarnref::LiveMessages(), messages + 1);  // message 2 had no other reference
  EXPECT_EQ(ReadInt(target.h), 11);
  uint32_t name = 0;
  EXPECT_EQ(TARN_Msg_GetNameID(before, &name), tarnref::kErrBadHandle);

  // The same for fetching an item into a handle created beforehand.
  OwnedMessage item(7);
  ASSERT_EQ(TARN_Msg_PutInt32(item.h, 1, 77), tarnref::kOk);
  ASSERT_EQ(TARN_Msg_PutData(source.h, item.h), tarnref::kOk);
  OwnedMessage fetched(9);
  // The three are source's message, item's and the empty message 9 that fetched was created with.
  // The fetch drops message 9, which leaves two.
  ASSERT_EQ(tarnref::LiveMessages(), messages + 3);
  ASSERT_EQ(TARN_Msg_GetDataAt(source.h, 7, 0, &fetched.h), tarnref::kOk);
  EXPECT_EQ(tarnref::LiveMessages(), messages + 2);
  EXPECT_EQ(ReadInt(fetched.h), 77);
}

TEST(MessageHandles, AStaleOutHandleIsRefusedAndLeftAlone) {
  OwnedMessage source(1);
  TARN_DataHandle stale{};
  ASSERT_EQ(TARN_Msg_CreateDataHandle(2, &stale), tarnref::kOk);
  // The destroy zeroes copy, while stale keeps the bits of a handle that no longer names anything.
  TARN_DataHandle copy = stale;
  ASSERT_EQ(TARN_Msg_DestroyDataHandle(&copy), tarnref::kOk);
  OwnedMessage item(3);
  ASSERT_EQ(TARN_Msg_PutData(source.h, item.h), tarnref::kOk);
  const size_t handles = tarnref::LiveMessageHandles();
  // A dead handle is not treated like a zero one. Overwriting it silently would hide a mistake of
  // the caller, so both calls must fail and leave it as it was.
  TARN_DataHandle out = stale;
  EXPECT_EQ(TARN_Msg_ShareDataHandle(source.h, &out), tarnref::kErrBadHandle);
  EXPECT_TRUE(SameHandle(out, stale));
  EXPECT_EQ(TARN_Msg_GetDataAt(source.h, 3, 0, &out), tarnref::kErrBadHandle);
  // A share that had registered its new handle before checking the out handle would leave one too
  // many here.
  EXPECT_EQ(tarnref::LiveMessageHandles(), handles);
}

TEST(MessageHandles, AContainerKeepsItsItemsAlive) {
  const size_t messages = tarnref::LiveMessages();
  // A plain handle instead of an OwnedMessage, because the test destroys it at a chosen point
  // further down.
  TARN_DataHandle container{};
  ASSERT_EQ(TARN_Msg_CreateDataHandle(1, &container), tarnref::kOk);
  {
    OwnedMessage inner(2);
    ASSERT_EQ(TARN_Msg_PutInt32(inner.h, 1, 5), tarnref::kOk);
    OwnedMessage middle(3);
    ASSERT_EQ(TARN_Msg_PutData(middle.h, inner.h), tarnref::kOk);
    ASSERT_EQ(TARN_Msg_PutData(container, middle.h), tarnref::kOk);
  }  // the caller's handles are gone
  // Container, middle and inner: the last two now live only through the reference of whatever
  // contains them.
  EXPECT_EQ(tarnref::LiveMessages(), messages + 3);
  OwnedMessage middle;
  ASSERT_EQ(TARN_Msg_GetDataAt(container, 3, 0, &middle.h), tarnref::kOk);
  OwnedMessage inner;
  ASSERT_EQ(TARN_Msg_GetDataAt(middle.h, 2, 0, &inner.h), tarnref::kOk);
  EXPECT_EQ(ReadInt(inner.h), 5);

  // Takes the count from three to two. The container releases its reference to middle, but the
  // fetched handles still hold middle and inner.
  ASSERT_EQ(TARN_Msg_DestroyDataHandle(&container), tarnref::kOk);
  EXPECT_EQ(tarnref::LiveMessages(), messages + 2);  // still referenced by the fetched handles
  // Destroyed by hand so that the count can be checked before the owners go out of scope.
  TARN_Msg_DestroyDataHandle(&middle.h);
  TARN_Msg_DestroyDataHandle(&inner.h);
  EXPECT_EQ(tarnref::LiveMessages(), messages);
}

TEST(MessageHandles, AMessageCannotContainItself) {
  OwnedMessage a(1);
  OwnedMessage b(2);
  OwnedMessage c(3);
  EXPECT_EQ(TARN_Msg_PutData(a.h, a.h), tarnref::kErrCycle);
  ASSERT_EQ(TARN_Msg_PutData(a.h, b.h), tarnref::kOk);
  ASSERT_EQ(TARN_Msg_PutData(b.h, c.h), tarnref::kOk);
  // Would close the ring a, b, c, a. The library has to look through nested items to see it, since
  // c is not a direct item of a at this point. Messages in a ring would also keep each other alive
  // for good.
  EXPECT_EQ(TARN_Msg_PutData(c.h, a.h), tarnref::kErrCycle);
  EXPECT_EQ(TARN_Msg_PutData(a.h, c.h), tarnref::kOk);  // twice under one tree is no cycle
  uint32_t count = 0;
  // Asks c for items with a's name ID: the refused put must not have left one behind.
  ASSERT_EQ(TARN_Msg_GetSizeOf(c.h, 1, &count), tarnref::kOk);
  EXPECT_EQ(count, 0u);
}

// Every entry point, against every kind of handle that names no message.
TEST(MessageHandles, HandlesThatNameNoMessageFail) {
  TARN_DataHandle destroyed{};
  ASSERT_EQ(TARN_Msg_CreateDataHandle(1, &destroyed), tarnref::kOk);
  // Created while the first message still exists, so the two cannot share a place in the handle
  // table.
  TARN_DataHandle live{};
  ASSERT_EQ(TARN_Msg_CreateDataHandle(1, &live), tarnref::kOk);
  TARN_DataHandle copy = destroyed;
  ASSERT_EQ(TARN_Msg_DestroyDataHandle(&copy), tarnref::kOk);

  // Most rows change one part of the live handle and keep the rest. The low half of ullRef is the
  // index, and the upper half is the generation: adding 1 << 32 raises the generation by one and
  // leaves the index alone.
  const std::vector<std::pair<const char*, TARN_DataHandle>> bad = {
      {"zero", TARN_DataHandle{}},
      {"destroyed", destroyed},
      {"foreign kind", TARN_DataHandle{live.uiKind ^ 1u, live.ullRef}},
      {"kind only", TARN_DataHandle{live.uiKind, 0}},
      {"index out of table", TARN_DataHandle{live.uiKind, (live.ullRef & ~0xFFFFFFFFull) | 0xFFFFFFF0ull}},
      {"other generation", TARN_DataHandle{live.uiKind, live.ullRef + (1ull << 32)}},
      {"all ones", TARN_DataHandle{0xFFFFFFFFu, ~0ull}},
  };
  using Call = std::function<int32_t(TARN_DataHandle)>;
  // Real buffers, so that no call can fail for want of one.
  char text[8];
  char16_t wide[8];
  uint32_t len = 0;
  // Apart from the handle under test the arguments are well formed. PutData appears twice because
  // it takes two handles, and either of them can be the bad one.
  const std::vector<std::pair<const char*, Call>> calls = {
      {"GetNameID",
       [](TARN_DataHandle h) {
         uint32_t n;
         return TARN_Msg_GetNameID(h, &n);
       }},
      {"PutInt32", [](TARN_DataHandle h) { return TARN_Msg_PutInt32(h, 1, 1); }},
      {"PutUInt32", [](TARN_DataHandle h) { return TARN_Msg_PutUInt32(h, 1, 1); }},
      {"PutString", [](TARN_DataHandle h) { return TARN_Msg_PutString(h, 1, "a", 1); }},
      {"PutWString", [](TARN_DataHandle h) { return TARN_Msg_PutWString(h, 1, u"a", 1); }},
      {"PutBinary", [](TARN_DataHandle h) { return TARN_Msg_PutBinary(h, 1, "a", 1); }},
      {"PutData as container", [&](TARN_DataHandle h) { return TARN_Msg_PutData(h, live); }},
      {"PutData as item", [&](TARN_DataHandle h) { return TARN_Msg_PutData(live, h); }},
      {"GetInt32At",
       [](TARN_DataHandle h) {
         int32_t v;
         return TARN_Msg_GetInt32At(h, 1, 0, &v);
       }},
      {"GetUInt32At",
       [](TARN_DataHandle h) {
         uint32_t v;
         return TARN_Msg_GetUInt32At(h, 1, 0, &v);
       }},
      {"GetStringAt", [&](TARN_DataHandle h) { return TARN_Msg_GetStringAt(h, 1, 0, text, 8, &len); }},
      {"GetWStringAt", [&](TARN_DataHandle h) { return TARN_Msg_GetWStringAt(h, 1, 0, wide, 8, &len); }},
      {"GetBinaryAt", [&](TARN_DataHandle h) { return TARN_Msg_GetBinaryAt(h, 1, 0, text, 8, &len); }},
      {"GetDataAt",
       [](TARN_DataHandle h) {
         TARN_DataHandle o{};
         return TARN_Msg_GetDataAt(h, 1, 0, &o);
       }},
      {"GetSizeOf",
       [](TARN_DataHandle h) {
         uint32_t c;
         return TARN_Msg_GetSizeOf(h, 1, &c);
       }},
      {"ShareDataHandle",
       [](TARN_DataHandle h) {
         TARN_DataHandle o{};
         return TARN_Msg_ShareDataHandle(h, &o);
       }},
      {"DestroyDataHandle", [](TARN_DataHandle h) { return TARN_Msg_DestroyDataHandle(&h); }},
  };
  const size_t handles = tarnref::LiveMessageHandles();
  // Seven handles against seventeen calls give 119 combinations, and the message names the pair
  // that failed.
  for (const auto& [handleName, h] : bad)
    for (const auto& [callName, call] : calls)
      EXPECT_EQ(call(h), tarnref::kErrBadHandle) << callName << " with " << handleName;
  EXPECT_EQ(tarnref::LiveMessageHandles(), handles);
  // Starts at 9 so that the 0 expected below must have been written by the call.
  uint32_t count = 9;
  ASSERT_EQ(TARN_Msg_GetSizeOf(live, 1, &count), tarnref::kOk);
  EXPECT_EQ(count, 0u);  // none of the failed puts reached the live message
  TARN_Msg_DestroyDataHandle(&live);
}

TEST(MessageHandles, NullOutPointersFail) {
  OwnedMessage m(1);
  EXPECT_EQ(TARN_Msg_CreateDataHandle(1, nullptr), tarnref::kErrBadArgument);
  EXPECT_EQ(TARN_Msg_DestroyDataHandle(nullptr), tarnref::kErrBadArgument);
  EXPECT_EQ(TARN_Msg_ShareDataHandle(m.h, nullptr), tarnref::kErrBadArgument);
  EXPECT_EQ(TARN_Msg_GetNameID(m.h, nullptr), tarnref::kErrBadArgument);
  // The message has no field 1 either, so this also fixes the order of the checks: the null
  // pointer is reported before the missing field.
  EXPECT_EQ(TARN_Msg_GetInt32At(m.h, 1, 0, nullptr), tarnref::kErrBadArgument);
  EXPECT_EQ(TARN_Msg_GetUInt32At(m.h, 1, 0, nullptr), tarnref::kErrBadArgument);
  EXPECT_EQ(TARN_Msg_GetDataAt(m.h, 1, 0, nullptr), tarnref::kErrBadArgument);
  EXPECT_EQ(TARN_Msg_GetSizeOf(m.h, 1, nullptr), tarnref::kErrBadArgument);
}

}  // namespace
