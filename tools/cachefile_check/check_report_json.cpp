#include <cstdio>

#include "cachefile_check/check_report_output.h"
#include "platform/text.h"

namespace rtsinspect {

namespace {

std::string Quote(const std::string& text) {
  std::string quoted = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\u%04x", c);
      quoted += escape;
    } else {
      quoted += static_cast<char>(c);
    }
  }
  return quoted + "\"";
}

std::string FindingJson(const Finding& finding) {
  return "{\"offset\": " + std::to_string(finding.offset) + ", \"field\": " + Quote(finding.field) +
         ", \"message\": " + Quote(finding.message) + "}";
}

void PrintRecord(const Inspection& inspection, const InspectedRecord& item, std::ostream& out) {
  const _record_info_ r = inspection.Record(item);
  out << "{\"offset\": " << item.offset
      << ", \"path\": " << Quote(platform::Utf16ToUtf8(r.szFileName, r.uiFileNameLength))
      << ", \"length\": " << r.uiFileNameLength << ", \"pathHash\": " << r.uiPathHash
      << ", \"keyHash\": " << item.keyHash << ", \"createTick\": " << r.uiCreateTick
      << ", \"attributes\": " << r.ulFileAttribute << ", \"lastWriteTime\": " << r.uiLastWriteTime
      << ", \"rapidWriteCount\": " << r.uiRapidWriteCount << ", \"writeException\": " << unsigned{r.bWriteException}
      << ", \"fileIndexHigh\": " << r.ulFileIndexHigh << ", \"fileIndexLow\": " << r.ulFileIndexLow
      << ", \"ravageCount\": " << r.usRavageCount << ", \"scanCount\": " << r.uiCountOfVirusScan
      << ", \"patternVersion\": " << r.uiLastScanPatternVer << "}";
}

}  // namespace

void PrintJson(const Inspection& inspection, const std::string& file, const std::string& note,
               const OutputOptions& options, std::ostream& out) {
  out << "{\n  \"file\": " << Quote(file) << ",\n  \"kind\": " << Quote(KindName(inspection.kind))
      << ",\n  \"size\": " << inspection.size << ",\n  \"note\": " << Quote(note)
      << ",\n  \"valid\": " << (inspection.error ? "false" : "true");
  if (inspection.headerRead) {
    const SnapshotHeader& h = inspection.header;
    out << ",\n  \"header\": {\"signature\": " << h.signature << ", \"formatVersion\": " << h.formatVersion
        << ", \"bucketDepth\": " << h.bucketDepth << ", \"thresholdMode\": " << unsigned{h.thresholdMode}
        << ", \"patternType\": " << h.patternType << "}";
    out << ",\n  \"history\": [";
    for (size_t i = 0; i < inspection.history.size(); ++i) out << (i == 0 ? "" : ", ") << inspection.history[i];
    out << "]";
  }
  if (inspection.tableCountRead) out << ",\n  \"tableCount\": " << inspection.tableCount;
  out << ",\n  \"tables\": [";
  for (size_t t = 0; t < inspection.tables.size(); ++t) {
    const TableSection& section = inspection.tables[t];
    out << (t == 0 ? "\n" : ",\n") << "    {\"index\": ";
    if (inspection.kind == ImageKind::kTableDump) {
      out << "null";
    } else {
      out << section.index;
    }
    out << ", \"offset\": " << section.offset << ", \"count\": " << section.count
        << ", \"readable\": " << section.records.size();
    if (options.records) {
      out << ", \"records\": [";
      uint64_t shown = 0;
      for (const InspectedRecord& record : section.records) {
        if (shown == options.maxRecords) break;
        out << (shown == 0 ? "\n      " : ",\n      ");
        PrintRecord(inspection, record, out);
        ++shown;
      }
      out << (shown == 0 ? "]" : "\n    ]");
    }
    out << "}";
  }
  out << (inspection.tables.empty() ? "]" : "\n  ]");
  out << ",\n  \"warnings\": [";
  for (size_t i = 0; i < inspection.warnings.size(); ++i) {
    out << (i == 0 ? "\n    " : ",\n    ") << FindingJson(inspection.warnings[i]);
  }
  out << (inspection.warnings.empty() ? "]" : "\n  ]");
  out << ",\n  \"error\": " << (inspection.error ? FindingJson(*inspection.error) : std::string("null")) << "\n}\n";
}

}  // namespace rtsinspect
