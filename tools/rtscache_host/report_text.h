// The numbers in the words both hosts print: their summaries, progress lines and
// messages show times, sizes, rates and plug-in results the same way.
#pragma once

#include <cstdint>
#include <string>

namespace rtshost {

// One double through a printf format ("%.1f MiB").
std::string Format(const char* format, double value);

// "0.000 s" below ten seconds, "12.3 s" from there.
std::string Seconds(double seconds);
// Bytes in MiB with one decimal ("3.0 MiB").
std::string MiB(uint64_t bytes);
// How many a second, whole ("4938"); "-" when no time passed.
std::string PerSecond(uint64_t count, double seconds);
// A plug-in result: its code and its meaning ("0x20ff0000 (done)").
std::string Hex(int32_t code);

}  // namespace rtshost
