// The command-line host's settings file, as an operator writes it. Input: the file's
// content, read back from disk as the host reads it. A file is either accepted, and
// then its settings written out as "name = value" lines read back the same, or refused
// with a message "<file>:<line>: ..." naming a line the file has; the configuration
// service takes whatever was accepted.
#include <cstdint>
#include <fstream>
#include <string>

#include "platform/file_io.h"
#include "platform/text.h"
#include "rtscache_host/host_settings.h"
#include "support/fuzz_check.h"
#include "support/scratch_folder.h"
#include "tarnref/config_service.h"
#include "tarnref/organizer.h"

namespace {

std::string OnOff(bool value) { return value ? "on" : "off"; }

std::string Render(const rtshost::HostSettings& s) {
  return "file_copy_cache = " + OnOff(s.fileCopyCache) + "\n" +
         "write_exception_time_count = " + std::to_string(s.writeExceptionTimeCount) + "\n" +
         "write_exception_threshold = " + std::to_string(s.writeExceptionThreshold) + "\n" +
         "write_exception_time_reset = " + std::to_string(s.writeExceptionTimeReset) + "\n" +
         "bucket_depth = " + std::to_string(s.bucketDepth) + "\n" + "serialize = " + OnOff(s.serialize) + "\n" +
         "scan_thresholds = " + s.scanThresholds + "\n" + "threshold_mode = " + OnOff(s.thresholdMode) + "\n";
}

bool Same(const rtshost::HostSettings& a, const rtshost::HostSettings& b) {
  return a.fileCopyCache == b.fileCopyCache && a.writeExceptionTimeCount == b.writeExceptionTimeCount &&
         a.writeExceptionThreshold == b.writeExceptionThreshold &&
         a.writeExceptionTimeReset == b.writeExceptionTimeReset && a.bucketDepth == b.bucketDepth &&
         a.serialize == b.serialize && a.scanThresholds == b.scanThresholds && a.thresholdMode == b.thresholdMode;
}

size_t LineCount(const std::string& text) {
  size_t lines = 0;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  return lines + (text.empty() || text.back() == '\n' ? 0 : 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = (rtsfuzz::ScratchFolder() / "settings.ini").string();
  {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    FUZZ_CHECK(out.good());
  }
  platform::FileBytes bytes;
  FUZZ_CHECK(platform::ReadWholeFile(platform::Utf8ToUtf16(file), &bytes, platform::FinalLink::kFollow).IsOk());
  const std::string text(reinterpret_cast<const char*>(bytes.data.get()), bytes.size);
  FUZZ_CHECK(text == std::string(reinterpret_cast<const char*>(data), size));

  rtshost::HostSettings settings;
  std::string error;
  if (!rtshost::ParseSettings(text, file, &settings, &error)) {
    const std::string prefix = file + ":";
    FUZZ_CHECK(error.compare(0, prefix.size(), prefix) == 0);
    const size_t colon = error.find(':', prefix.size());
    FUZZ_CHECK(colon != std::string::npos && colon > prefix.size());
    const unsigned long line = std::stoul(error.substr(prefix.size(), colon - prefix.size()));
    FUZZ_CHECK(line >= 1 && line <= LineCount(text));
    return 0;
  }
  FUZZ_CHECK(error.empty());
  rtshost::HostSettings again;
  FUZZ_CHECK(rtshost::ParseSettings(Render(settings), "rendered", &again, &error));
  FUZZ_CHECK(Same(settings, again));
  tarnref::Organizer organizer;
  rtshost::ApplySettings(settings, *tarnref::AddConfigService(organizer));
  return 0;
}
