// Configuration changes arrive on the host's event thread while scanner threads read the
// same settings: each read sees the old or the new value, never anything else.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "rtscache/rtscache_ids.h"
#include "rtscache/rtscache_results.h"
#include "support/plugin_host.h"
#include "tarnref/config_service.h"
#include "tarnref/install.h"

namespace rtstest {
namespace {

// Three scanner threads keep looking up and scanning files of their own while the test thread
// changes five settings 200 times and delivers each change to the plug-in. The scanners count
// unexpected results in a shared atomic, which is checked after they have been joined.
constexpr int32_t kOk = RTS_OK;
constexpr int32_t kUnavailable = RTS_ERR_UNAVAILABLE;

TEST(ConfigChangeConcurrency, ScannersSeeEitherValueWhileSettingsChange) {
  InstalledFolder install;
  {
    PluginHost host;
    ASSERT_EQ(host.Start(), kOk);
    host.Run();
    std::atomic<bool> done{false};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> scanners;
    for (int t = 0; t < 3; ++t) {
      // The loop variable is captured by value because it changes while the threads start; the
      // rest is captured by reference and outlives them.
      scanners.emplace_back([&, t] {
        const std::u16string name = u"copy" + std::u16string(1, static_cast<char16_t>(u'a' + t)) + u".txt";
        // A record to track writes on, whose tracking reads the write-exception settings.
        ScanAndRecord(host, u"c:\\in\\" + name, true);
        // Each scanner makes at least 200 rounds, even if the changes finish first.
        for (int i = 0; !done.load() || i < 200; ++i) {
          FileCall copy(u"c:\\in\\" + name, name);
          const int32_t lookup = host.Call(10, &copy.request, &copy.node);
          // Either answer is right, since the file-copy cache is on in even rounds and off in odd
          // ones.
          if (lookup != kOk && lookup != kUnavailable) ++unexpected;
          FileCall scan(u"c:\\in\\" + name);
          scan.node.uiWriteFlags = RTS_WRITE_REPORT | RTS_WRITE_COMMIT;
          if (host.Call(8, &scan.request, &scan.node) != kOk) ++unexpected;
        }
      });
    }
    tarnref::ConfigService& config = host.Config();
    for (uint32_t round = 0; round < 200; ++round) {
      config.SetValue(RTS_CFG_FILE_COPY_CACHE_ENABLE, round % 2 == 0);
      config.SetValue(RTS_CFG_WRITE_EXCEPTION_TIME_COUNT, uint32_t{100 + round});
      // Cycles through 1 to 7, so the threshold is never 0.
      config.SetValue(RTS_CFG_WRITE_EXCEPTION_THRESHOLD, uint32_t{1 + round % 7});
      config.SetValue(RTS_CFG_WRITE_EXCEPTION_TIME_RESET, uint32_t{1000 + round});
      config.SetValue(RTS_CFG_CACHE_SERIALIZE_ENABLE, round % 3 != 0);
      ASSERT_EQ(
          config.SendChange(host.Organizer(), {RTS_CFG_FILE_COPY_CACHE_ENABLE, RTS_CFG_CACHE_SERIALIZE_ENABLE,
                                               RTS_CFG_WRITE_EXCEPTION_TIME_COUNT, RTS_CFG_WRITE_EXCEPTION_THRESHOLD,
                                               RTS_CFG_WRITE_EXCEPTION_TIME_RESET}),
          kOk);
    }
    // Must come before the joins, as the scanners loop until they see it.
    done = true;
    // Joined before the stop, so no call is still running when the host goes down.
    for (std::thread& scanner : scanners) scanner.join();
    EXPECT_EQ(unexpected.load(), 0);
    host.Stop();
  }
}

}  // namespace
}  // namespace rtstest
