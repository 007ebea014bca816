// The main of every test program: the reference host's log settings of whoever runs the
// tests (TARN_LOG_LEVEL, TARN_LOG_FILE) are cleared first, so that a developer's shell
// neither floods the tests' output nor sends it to a file of theirs, and no test
// depends on them unless it sets them itself.
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

void ClearEnvironment(const char* name) {
#ifdef _WIN32
  _putenv_s(name, "");
#else
  unsetenv(name);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  ClearEnvironment("TARN_LOG_LEVEL");
  ClearEnvironment("TARN_LOG_FILE");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
