// Time services: the system tick count, sleeping, the high-resolution counter, local time.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// Milliseconds since an arbitrary start; wraps around after about 49.7 days.
uint32_t TickCountMs();
void SleepMs(uint32_t milliseconds);
// The high-resolution counter and its ticks per second.
int64_t PerfCounter();
int64_t PerfFrequency();
// Milliseconds between two readings of PerfCounter.
double PerfElapsedMs(int64_t start, int64_t end);

struct LocalTime {
  uint16_t year;
  uint16_t month;
  uint16_t dayOfWeek;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint16_t milliseconds;
};
LocalTime GetLocalTime();

// Now in UTC as strftime writes it with the format (at most 63 characters).
std::string UtcNowText(const char* format);

}  // namespace platform
