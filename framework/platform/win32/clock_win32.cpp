/*
 * Reads the Windows clocks: ticks, the performance counter, local time and UTC. To time work, take
 * PerfCounter before and after it and pass both to PerfElapsedMs, which scales by PerfFrequency.
 */
#include <ctime>
#include <string>

#include "platform/clock.h"
#include "platform/win32/win32_api.h"

namespace platform {

// Wraps to 0 after about 49.7 days; unsigned subtraction of two values still gives the right
// interval.
uint32_t TickCountMs() { return GetTickCount(); }

void SleepMs(uint32_t milliseconds) { Sleep(milliseconds); }

int64_t PerfCounter() {
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return now.QuadPart;
}

// Fixed at boot; never fails on Windows XP and later.
int64_t PerfFrequency() {
  static const int64_t frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f.QuadPart;
  }();
  return frequency;
}

double PerfElapsedMs(int64_t start, int64_t end) {
  // 25000 ticks at 10000000 a second give 2.5 ms.
  return static_cast<double>(end - start) * 1000.0 / static_cast<double>(PerfFrequency());
}

LocalTime GetLocalTime() {
  SYSTEMTIME st;
  ::GetLocalTime(&st);
  LocalTime t{};
  t.year = st.wYear;
  t.month = st.wMonth;
  t.dayOfWeek = st.wDayOfWeek;
  t.day = st.wDay;
  t.hour = st.wHour;
  t.minute = st.wMinute;
  t.second = st.wSecond;
  t.milliseconds = st.wMilliseconds;
  return t;
}

std::string UtcNowText(const char* format) {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_s(&utc, &now);
  char text[64];
  // strftime returns 0 when the result does not fit, which gives an empty string.
  const size_t length = std::strftime(text, sizeof(text), format, &utc);
  return std::string(text, length);
}

}  // namespace platform
