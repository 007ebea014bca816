#include <nlohmann/json.hpp>

#include "cachefile_check/check_report_output.h"
#include "platform/text.h"

namespace rtsinspect {

namespace {

// Keys in the order of the structures they describe.
using Json = nlohmann::ordered_json;

Json FindingJson(const Finding& finding) {
  return {{"offset", finding.offset}, {"field", finding.field}, {"message", finding.message}};
}

// The bytes as lowercase hex digits.
std::string HexBytes(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (const char c : bytes) {
    text.push_back(kDigits[static_cast<unsigned char>(c) >> 4]);
    text.push_back(kDigits[static_cast<unsigned char>(c) & 0xF]);
  }
  return text;
}

Json RecordJson(const Inspection& inspection, const InspectedRecord& item) {
  const _record_info_ r = inspection.Record(item);
  const std::u16string name(r.szFileName, r.uiFileNameLength);
  const std::string path = platform::Utf16ToUtf8(name);
  Json record = {{"offset", item.offset},
                 {"path", path},
                 {"length", r.uiFileNameLength},
                 {"pathHash", r.uiPathHash},
                 {"keyHash", item.keyHash},
                 {"createTick", r.uiCreateTick},
                 {"attributes", r.ulFileAttribute},
                 {"lastWriteTime", r.uiLastWriteTime},
                 {"rapidWriteCount", r.uiRapidWriteCount},
                 {"writeException", unsigned{r.bWriteException}},
                 {"fileIndexHigh", r.ulFileIndexHigh},
                 {"fileIndexLow", r.ulFileIndexLow},
                 {"ravageCount", r.usRavageCount},
                 {"scanCount", r.uiCountOfVirusScan},
                 {"patternVersion", r.uiLastScanPatternVer}};
  // "path" is exact for every name that is Unicode text. A name with bytes that are not
  // UTF-8 (lone units U+DC80..U+DCFF) has U+FFFD there, which strict JSON readers take,
  // and its exact bytes here.
  std::string bytes;
  if (platform::Utf8ToUtf16(path) != name && platform::Utf16ToBytesLossless(name.data(), name.size(), &bytes)) {
    record["pathBytes"] = HexBytes(bytes);
  }
  return record;
}

Json TableJson(const Inspection& inspection, const TableSection& section, const OutputOptions& options) {
  // "index" is set to null first to hold its place, since an ordered object keeps keys as they
  // were inserted. "count" is what the image claims and "readable" what was read, so 10 and 7 mean
  // that reading stopped early.
  Json table = {
      {"index", nullptr}, {"offset", section.offset}, {"count", section.count}, {"readable", section.records.size()}};
  if (inspection.kind != ImageKind::kTableDump) table["index"] = section.index;  // a dump does not say
  // Without records the key is absent; with a maximum of 0 it is there as an empty array.
  if (options.records) {
    Json records = Json::array();
    for (const InspectedRecord& record : section.records) {
      if (records.size() == options.maxRecords) break;
      records.push_back(RecordJson(inspection, record));
    }
    table["records"] = std::move(records);
  }
  return table;
}

}  // namespace

void PrintJson(const Inspection& inspection, const std::string& file, const std::string& note,
               const OutputOptions& options, std::ostream& out) {
  // "valid" depends on the error alone, so a report with warnings is still valid.
  Json report = {{"file", file},
                 {"kind", KindName(inspection.kind)},
                 {"size", inspection.size},
                 {"note", note},
                 {"valid", !inspection.error}};
  if (inspection.headerRead) {
    const SnapshotHeader& h = inspection.header;
    report["header"] = {{"signature", h.signature},
                        {"formatVersion", h.formatVersion},
                        {"bucketDepth", h.bucketDepth},
                        {"thresholdMode", unsigned{h.thresholdMode}},
                        {"patternType", h.patternType}};
    report["history"] = inspection.history;
  }
  if (inspection.tableCountRead) report["tableCount"] = inspection.tableCount;
  // Set before the loop so that an image without tables gives an empty array and not a missing
  // key; warnings are treated alike.
  report["tables"] = Json::array();
  for (const TableSection& section : inspection.tables)
    report["tables"].push_back(TableJson(inspection, section, options));
  report["warnings"] = Json::array();
  for (const Finding& warning : inspection.warnings) report["warnings"].push_back(FindingJson(warning));
  // Both branches need one type, hence the explicit Json around the null.
  report["error"] = inspection.error ? FindingJson(*inspection.error) : Json(nullptr);
  // One object on one line, as the host's summary. Bytes that are not UTF-8 (a file name
  // from the command line) become U+FFFD: the output stays JSON.
  out << report.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
}

}  // namespace rtsinspect
