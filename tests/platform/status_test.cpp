/*
 * Checks the status value by which platform calls report success or failure. A status is built
 * from a code, a context and a system error number, and the tests read each part back as well as
 * the sentence Text() makes of them. They also cover building and copying a status while the heap
 * refuses memory, and turning errno values into codes.
 */
#include "platform/status.h"

#include <gtest/gtest.h>

#include <string>

#include "support/allocation_counter.h"

namespace {

// Success drops what it is given: the path and the 5 come back as an empty context and 0. A
// failure without a system error is told as context, colon and reason, with no bracket after it.
TEST(PlatformStatus, AnOkStatusKeepsNoContextAndAFailureTellsWhatWhereAndWhy) {
  const platform::Status ok(platform::StatusCode::kOk, u"C:\\ignored", 5);
  EXPECT_TRUE(ok.IsOk());
  EXPECT_TRUE(ok.Context().empty());
  EXPECT_EQ(ok.SystemError(), 0u);
  EXPECT_EQ(ok.Text(), u"ok");

  const platform::Status ours(platform::StatusCode::kShortRead, u"C:\\cache\\Cache.dat");
  EXPECT_FALSE(ours.IsOk());
  EXPECT_EQ(ours.Text(), u"C:\\cache\\Cache.dat: shorter than its size");
}

// A failure is told on a full heap too: the status never throws, and keeps what it can.
TEST(PlatformStatus, AFullHeapLosesTheContextButNotTheFailure) {
  const std::u16string path = u"/var/cache/rtscache/backup/30004/Cache.dat";  // beyond any short-string room
  const platform::Status before(platform::StatusCode::kNoSpace, path, 28);
  // Refusal covers just the three ways to get a status: construction, copy and assignment. It ends
  // before the checks, which may need the heap themselves.
  rtstest::g_refuseAllocations = true;
  const platform::Status made(platform::StatusCode::kNoSpace, path, 28);
  const platform::Status copied = before;  // NOLINT(performance-unnecessary-copy-initialization): the copy is the test
  platform::Status assigned;
  assigned = before;
  rtstest::g_refuseAllocations = false;
  for (const platform::Status* status : {&made, &copied, static_cast<const platform::Status*>(&assigned)}) {
    EXPECT_EQ(status->Code(), platform::StatusCode::kNoSpace);
    EXPECT_EQ(status->SystemError(), 28u);
    EXPECT_TRUE(status->Context().empty());
  }
  EXPECT_EQ(before.Context(), path);
}

#if !defined(_WIN32)
TEST(PlatformStatus, TheSystemsErrorNumbersMapToTheirKinds) {
  const struct {
    int error;
    platform::StatusCode code;
  } cases[] = {
      {ENOENT, platform::StatusCode::kNotFound},    {ENOTDIR, platform::StatusCode::kNotFound},
      {EACCES, platform::StatusCode::kNoAccess},    {ELOOP, platform::StatusCode::kNoAccess},
      {EISDIR, platform::StatusCode::kNotAFile},    {ENXIO, platform::StatusCode::kNotAFile},
      {EEXIST, platform::StatusCode::kExists},      {EWOULDBLOCK, platform::StatusCode::kBusy},
      {EFBIG, platform::StatusCode::kTooLarge},     {ENOMEM, platform::StatusCode::kNoMemory},
      {ENOSPC, platform::StatusCode::kNoSpace},     {EDQUOT, platform::StatusCode::kNoSpace},
      {EXDEV, platform::StatusCode::kNotSupported}, {EIO, platform::StatusCode::kIoError},
  };
  for (const auto& c : cases) {
    const platform::Status status = platform::SystemFailure(static_cast<uint32_t>(c.error), u"/x");
    EXPECT_EQ(status.Code(), c.code) << c.error;
    EXPECT_EQ(status.SystemError(), static_cast<uint32_t>(c.error));
  }
  // This overload takes the number from errno, so errno is set right before the call.
  errno = ENOSPC;
  const platform::Status now = platform::SystemFailure(u"/var/cache/Cache.dat");
  EXPECT_EQ(now.Code(), platform::StatusCode::kNoSpace);
  const std::u16string text = now.Text();
  EXPECT_EQ(text.rfind(u"/var/cache/Cache.dat: no space left (", 0), 0u) << std::string(text.begin(), text.end());
  // Builds the end of the text from two digits: where ENOSPC is 28, 28 / 10 and 28 % 10 give ",
  // 28)".
  EXPECT_NE(text.find(u", " + std::u16string(1, u'0' + ENOSPC / 10) + std::u16string(1, u'0' + ENOSPC % 10) + u")"),
            std::u16string::npos);
}
#endif

}  // namespace
