// The reference installation library.
#include "tarnref/install.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/env_helper.h"
#include "tarn/tarn_install.h"

namespace {

using hosttest::ScopedEnv;

struct Case {
  // No value leaves the variable unset, which is a different case from an empty string.
  std::optional<std::string> environment;
  std::optional<std::u16string> override;
  bool known;
  std::u16string folder;  // as the caller sees it afterwards; it starts as u"untouched"
};

TEST(InstalledFolder, FromTheOverrideOrTheEnvironment) {
  // An override wins over the environment, and an empty one does not fall back to it. The bytes C3
  // A4 arriving as U+00E4 show that the variable is read as UTF-8.
  const Case cases[] = {
      {std::nullopt, std::nullopt, false, u"untouched"},
      {std::string(""), std::nullopt, false, u"untouched"},
      {std::string("C:\\Program Files\\Tarn"), std::nullopt, true, u"C:\\Program Files\\Tarn"},
      {std::string("/opt/t\xC3\xA4rn"), std::nullopt, true, u"/opt/t\u00e4rn"},
      {std::string("/opt/env"), std::u16string(u"/opt/override"), true, u"/opt/override"},
      {std::nullopt, std::u16string(u"D:\\x"), true, u"D:\\x"},
      {std::string("/opt/env"), std::u16string(u""), false, u"untouched"},  // an empty override means unknown
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment.value_or("<unset>"));
    ScopedEnv folder("TARN_INSTALLED_FOLDER", c.environment);
    // Set in each round, also to no value, because the override outlives the round that set it.
    tarnref::SetInstalledFolder(c.override);
    std::u16string answer = u"untouched";
    EXPECT_EQ(GetInstalledFolder(answer), c.known);
    EXPECT_EQ(answer, c.folder);
  }
  // Clears the last row's empty override. The variable is set only afterwards, so the answer must
  // be read at the time of the call.
  tarnref::SetInstalledFolder(std::nullopt);
  ScopedEnv folder("TARN_INSTALLED_FOLDER", std::string("/back/to/env"));
  std::u16string answer;
  EXPECT_TRUE(GetInstalledFolder(answer));
  EXPECT_EQ(answer, u"/back/to/env");
}

// The C interface sets what GetInstalledFolder answers and reads it as the message
// library reads texts: the length first, then a buffer of length + 1.
TEST(InstalledFolder, ThroughTheCInterface) {
  // Stays hidden under the override until the end of the test, where clearing the override brings
  // it back.
  ScopedEnv environment("TARN_INSTALLED_FOLDER", std::string("/opt/env"));
  const std::u16string folder = u"/opt/c-host";
  ASSERT_EQ(TARN_Install_SetInstalledFolder(folder.data(), static_cast<uint32_t>(folder.size())), 0);
  std::u16string answer;
  EXPECT_TRUE(GetInstalledFolder(answer));
  EXPECT_EQ(answer, folder);

  // Starts at a wrong value, so a call that leaves the length unwritten is noticed.
  uint32_t length = 99;
  ASSERT_EQ(TARN_Install_GetInstalledFolder(nullptr, 0, &length), 0);
  EXPECT_EQ(length, folder.size());
  // The folder has 11 units and needs 12 with its terminator, so four are too few and the buffer
  // must stay as it was.
  char16_t small[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_LT(TARN_Install_GetInstalledFolder(small, 4, &length), 0);
  EXPECT_EQ(length, folder.size()) << "a short buffer still learns the length";
  EXPECT_EQ(small[0], u'x');
  // Filled with x, so the closing zero must come from the call; the comparison covers all 12
  // units.
  std::u16string buffer(length + 1, u'x');
  ASSERT_EQ(TARN_Install_GetInstalledFolder(&buffer[0], length + 1, &length), 0);
  EXPECT_EQ(buffer, folder + u'\0');
  EXPECT_LT(TARN_Install_GetInstalledFolder(nullptr, 0, nullptr), 0);
  // A null buffer is accepted only with a capacity of 0, as the length query.
  EXPECT_LT(TARN_Install_GetInstalledFolder(nullptr, 8, &length), 0);

  // No folder: a length of 0; a null folder returns to the environment.
  ASSERT_EQ(TARN_Install_SetInstalledFolder(u"", 0), 0);
  // With no folder the length query itself fails, yet still writes 0 over the earlier length.
  EXPECT_LT(TARN_Install_GetInstalledFolder(nullptr, 0, &length), 0);
  EXPECT_EQ(length, 0u);
  EXPECT_FALSE(GetInstalledFolder(answer));
  EXPECT_LT(TARN_Install_SetInstalledFolder(nullptr, 3), 0) << "a length without text";
  ASSERT_EQ(TARN_Install_SetInstalledFolder(nullptr, 0), 0);
  EXPECT_TRUE(GetInstalledFolder(answer));
  EXPECT_EQ(answer, u"/opt/env");
}

}  // namespace
