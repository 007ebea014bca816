/*
 * Turns numbers into short display text through fixed-size buffers, with the time, size and rate
 * helpers all passing one double through the same printf step.
 */
#include "rtscache_host/report_text.h"

#include <cstdio>

#include "rtscache/rtscache_results.h"

namespace rtshost {

std::string Format(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof(text), format, value);
  return text;
}

// The limit is tested before rounding, so 9.9996 still prints as "10.000 s".
std::string Seconds(double seconds) { return Format(seconds < 10 ? "%.3f s" : "%.1f s", seconds); }

std::string MiB(uint64_t bytes) { return Format("%.1f MiB", static_cast<double>(bytes) / (1024.0 * 1024.0)); }

std::string PerSecond(uint64_t count, double seconds) {
  return seconds > 0 ? Format("%.0f", static_cast<double>(count) / seconds) : std::string("-");
}

// The cast keeps a negative code at eight digits: -1 gives 0xffffffff.
std::string Hex(int32_t code) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%08x", static_cast<unsigned>(code));
  return std::string(text) + " (" + RTS_ResultText(code) + ")";
}

}  // namespace rtshost
