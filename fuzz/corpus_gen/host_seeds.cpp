// Seeds of the command-line host's targets: the settings file as the host writes it by
// default, one that sets every setting, and ones refused for a bad line; contents of a
// changed file of a few sizes, one past a CRC segment.
#include <string>

#include "corpus_gen/seeds.h"
#include "rtscache_host/host_settings.h"
#include "rtscache_host/scan_engine.h"

namespace rtsfuzz {

void MakeHostSeeds(SeedSink& sink) {
  constexpr char kSettings[] = "settings_fuzzer";
  sink.Add(kSettings, "default", rtshost::DefaultSettingsText());
  sink.Add(kSettings, "every-setting",
           "file_copy_cache = off\nwrite_exception_time_count = 10   # ms\nwrite_exception_threshold=2\n"
           "write_exception_time_reset = 4294967295\nbucket_depth = 8\nserialize = no\n"
           "scan_thresholds = 1, 0; -1, 3\nthreshold_mode = yes\n");
  sink.Add(kSettings, "bad-lines", "# comment\r\nbucket_depth = 50\r\nbucket_depth = 51\r\nnot a setting\r\n");
  sink.Add(kSettings, "bad-values", "serialize = maybe\nbucket_depth = 4294967296\n");

  constexpr char kCrc[] = "crc_difference_fuzzer";
  sink.Add(kCrc, "empty", std::string());
  sink.Add(kCrc, "text", "a changed file\n");
  std::string large(static_cast<size_t>(rtshost::kCrcSegmentBytes) + 17, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 131 + 7);
  sink.Add(kCrc, "past-a-segment", large);
}

}  // namespace rtsfuzz
