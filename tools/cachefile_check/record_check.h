// The checks of one stored record and of one table's records, as the plug-in's loader
// makes them (an error) and beyond (warnings about records it would load but never
// find, or drop).
#pragma once

#include <cstdint>
#include <string>

#include "cachefile_check/check_report.h"

namespace rtsinspect {

// Checks the 568 bytes at `offset` of the inspection's image; false, with the
// inspection's error set, when the loader would refuse the record. `where` names it in
// messages ("table 0 record 5").
bool CheckRecord(uint64_t offset, const std::string& where, Inspection* inspection, InspectedRecord* out);

// Keys stored twice in one table: the loader keeps the first.
void CheckDuplicateKeys(const TableSection& section, const std::string& table, Inspection* inspection);

}  // namespace rtsinspect
