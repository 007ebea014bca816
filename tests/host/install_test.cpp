// The reference installation library.
#include "tarnref/install.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/env_helper.h"
#include "tarn/tarn_install.h"

namespace {

using hosttest::ScopedEnv;

// One combination of sources. An absent optional means the variable is unset or no override is
// given, which differs from an empty string.
struct Case {
  std::optional<std::string> environment;
  std::optional<std::u16string> override;
  bool known;
  std::u16string folder;  // as the caller sees it afterwards; it starts as u"untouched"
};

// An override wins over the environment, and without one the variable decides. Its bytes are read
// as UTF-8, so C3 A4 becomes the single unit U+00E4.
TEST(InstalledFolder, FromTheOverrideOrTheEnvironment) {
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
    tarnref::SetInstalledFolder(c.override);
    // Preset so that a failed lookup can be seen to leave the caller's string alone.
    std::u16string answer = u"untouched";
    EXPECT_EQ(GetInstalledFolder(answer), c.known);
    EXPECT_EQ(answer, c.folder);
  }
  // The override outlasts the loop, so it must be removed before the environment counts again.
  tarnref::SetInstalledFolder(std::nullopt);
  ScopedEnv folder("TARN_INSTALLED_FOLDER", std::string("/back/to/env"));
  std::u16string answer;
  EXPECT_TRUE(GetInstalledFolder(answer));
  EXPECT_EQ(answer, u"/back/to/env");
}

}  // namespace
