// Prints an inspection as text (a header block and a table of records) or as JSON.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "cachefile_check/check_report.h"

namespace rtsinspect {

struct OutputOptions {
  bool json = false;
  bool records = true;               // false: counts only
  uint64_t maxRecords = UINT64_MAX;  // per table
};

// note: how the image was obtained ("decrypted with the build's default password").
void PrintText(const Inspection& inspection, const std::string& file, const std::string& note,
               const OutputOptions& options, std::ostream& out);
void PrintJson(const Inspection& inspection, const std::string& file, const std::string& note,
               const OutputOptions& options, std::ostream& out);

}  // namespace rtsinspect
