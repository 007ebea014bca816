#include <cstdio>

#include "cachefile_check/check_report_output.h"
#include "platform/text.h"

namespace rtsinspect {

namespace {

const char* PatternTypeName(uint32_t type) {
  switch (type) {
    case 0:
      return "none";
    case 1:
      return "ZDR";
    case 2:
      return "QXSM";
    default:
      return "unknown";
  }
}

// Pads the label to 12 columns so that the values line up. A longer label pushes its value to the
// right, and one past 23 characters is cut by the buffer.
void Label(std::ostream& out, const char* label, const std::string& value) {
  char padded[24];
  std::snprintf(padded, sizeof(padded), "%-12s", label);
  out << padded << value << "\n";
}

std::string FindingText(const Finding& finding) {
  return "offset " + std::to_string(finding.offset) + " (" + finding.field + "): " + finding.message;
}

void PrintRecords(const Inspection& inspection, const TableSection& section, const OutputOptions& options,
                  std::ostream& out) {
  if (!options.records || section.records.empty()) return;
  char line[160];
  std::snprintf(line, sizeof(line), "  %7s %6s %8s %6s %10s %20s %10s  %s\n", "#", "scans", "pattern", "ravage",
                "attrib", "file index", "path hash", "path");
  out << line;
  uint64_t shown = 0;
  for (const InspectedRecord& item : section.records) {
    if (shown == options.maxRecords) {
      out << "  ... " << section.records.size() - shown << " more\n";
      break;
    }
    const _record_info_ r = inspection.Record(item);
    const std::string index = std::to_string(r.ulFileIndexHigh) + ":" + std::to_string(r.ulFileIndexLow);
    std::snprintf(line, sizeof(line), "  %7llu %6u %8u %6u %10s %20s %10s  ", static_cast<unsigned long long>(shown),
                  static_cast<unsigned>(r.uiCountOfVirusScan), static_cast<unsigned>(r.uiLastScanPatternVer),
                  static_cast<unsigned>(r.usRavageCount), Hex32(r.ulFileAttribute).c_str(), index.c_str(),
                  Hex32(r.uiPathHash).c_str());
    // One row per record whatever its name holds (base/shown_name.h).
    out << line << platform::ShownNameUtf8(std::u16string_view(r.szFileName, r.uiFileNameLength)) << "\n";
    ++shown;
  }
}

}  // namespace

void PrintText(const Inspection& inspection, const std::string& file, const std::string& note,
               const OutputOptions& options, std::ostream& out) {
  Label(out, "file", platform::ShownBytes(file));
  Label(out, "kind",
        std::string(KindName(inspection.kind)) + ", " + std::to_string(inspection.size) + " bytes" +
            (note.empty() ? std::string() : ", " + note));
  if (inspection.headerRead) {
    const SnapshotHeader& h = inspection.header;
    Label(out, "header",
          "signature " + Hex32(h.signature) + ", format version " + std::to_string(h.formatVersion) +
              ", bucket depth " + std::to_string(h.bucketDepth) + ", threshold mode " +
              (h.thresholdMode != 0 ? "on" : "off") + ", pattern type " + std::to_string(h.patternType) + " (" +
              PatternTypeName(h.patternType) + ")");
    std::string versions;
    for (size_t i = 0; i < inspection.history.size(); ++i) {
      versions += (i == 0 ? "" : ", ") + std::to_string(inspection.history[i]);
    }
    Label(
        out, "history",
        std::to_string(inspection.history.size()) + " versions" + (versions.empty() ? std::string() : ": " + versions));
  }
  if (inspection.tableCountRead) Label(out, "tables", std::to_string(inspection.tableCount));
  for (const TableSection& section : inspection.tables) {
    const std::string name =
        inspection.kind == ImageKind::kTableDump ? std::string("dump") : "table " + std::to_string(section.index);
    out << name << ": " << section.count << " records";
    if (section.records.size() != section.count) out << " (" << section.records.size() << " readable)";
    out << ", section at offset " << section.offset << "\n";
    PrintRecords(inspection, section, options, out);
  }
  for (const Finding& warning : inspection.warnings) Label(out, "warning", FindingText(warning));
  if (inspection.error) {
    Label(out, "error", FindingText(*inspection.error));
    Label(out, "result", "damaged");
  } else {
    Label(out, "result",
          "valid" + (inspection.warnings.empty() ? std::string()
                                                 : " with " + std::to_string(inspection.warnings.size()) +
                                                       (inspection.warnings.size() == 1 ? " warning" : " warnings")));
  }
}

}  // namespace rtsinspect
