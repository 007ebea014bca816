/*
 * Reads the monotonic clock for ticks and intervals, and the wall clock for calendar time. Setting
 * the system time therefore moves the calendar results but not a measured interval.
 */
#include <time.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "platform/clock.h"

namespace platform {

// Wraps to 0 after 2^32 ms, about 49.7 days, so compare two ticks by unsigned subtraction.
uint32_t TickCountMs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
  return static_cast<uint32_t>(ms);
}

void SleepMs(uint32_t milliseconds) {
  timespec req{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // A signal ends nanosleep early and leaves the remaining time in req, so the next round sleeps
  // only the rest.
  while (nanosleep(&req, &req) != 0 && errno == EINTR) {
  }
}

int64_t PerfCounter() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

int64_t PerfFrequency() { return 1000000000LL; }

// Takes two PerfCounter values: 1000000 and 3500000 ns give 2.5 ms.
double PerfElapsedMs(int64_t start, int64_t end) {
  return static_cast<double>(end - start) * 1000.0 / static_cast<double>(PerfFrequency());
}

LocalTime GetLocalTime() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  tm parts{};
  localtime_r(&ts.tv_sec, &parts);
  LocalTime t{};
  // tm counts years from 1900 and months from 0.
  t.year = static_cast<uint16_t>(parts.tm_year + 1900);
  t.month = static_cast<uint16_t>(parts.tm_mon + 1);
  t.dayOfWeek = static_cast<uint16_t>(parts.tm_wday);
  t.day = static_cast<uint16_t>(parts.tm_mday);
  t.hour = static_cast<uint16_t>(parts.tm_hour);
  t.minute = static_cast<uint16_t>(parts.tm_min);
  t.second = static_cast<uint16_t>(parts.tm_sec);
  t.milliseconds = static_cast<uint16_t>(ts.tv_nsec / 1000000L);
  return t;
}

std::string UtcNowText(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[64];
  // strftime returns 0 when the text and its terminator exceed the buffer; the result is then an
  // empty string.
  const size_t length = std::strftime(text, sizeof(text), format, &utc);
  return std::string(text, length);
}

}  // namespace platform
