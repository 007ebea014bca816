// Names that hold line ends, controls or bytes that are not UTF-8, recorded by the
// plug-in loaded as a host loads it, through the dump report, the inspector's text and
// its JSON: one row per record, shown visibly, read back to the same name, exact in JSON.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cachefile_check/check_session.h"
#include "platform/text.h"
#include "rtscache/rtscache.h"
#include "support/plugin_host.h"
#include "support/shown_name_reader.h"
#include "support/temp_folder.h"
#include "tarnref/install.h"

namespace inspecttest {
namespace {

struct NameCase {
  const char* what;
  std::u16string key;  // upper-case already, as the plug-in keeps it (so no key looks like
                       // an escape, whose x and u are lowercase: the dump's tests have those)
  std::string shown;
};

// The inspector's row for a forged record, as a newline in a name would write it.
// The key is upper-cased, so its hex prefixes are too.
const char kForgedRow[] = "        1     99        0      0 0X00000000                 0:0 0X00000000  /FORGED";

const std::vector<NameCase> kNames = {
    {"plain", u"/SRV/PLAIN NAME.TXT", "/SRV/PLAIN NAME.TXT"},
    {"a line end forging a row", std::u16string(u"/SRV/A\n") + platform::Utf8ToUtf16(kForgedRow),
     "/SRV/A\\x0a" + std::string(kForgedRow)},
    {"a tab", u"/SRV/TAB\tX", "/SRV/TAB\\x09X"},
    {"ESC", u"/SRV/\x1b[2JCLEAR", "/SRV/\\x1b[2JCLEAR"},
    {"DEL", u"/SRV/DEL\x7f", "/SRV/DEL\\x7f"},
    {"a byte that is not UTF-8", std::u16string(u"/SRV/BYTE") + char16_t{0xDCFF}, "/SRV/BYTE\\xff"},
    {"U+FFFD itself", u"/SRV/BYTE\uFFFD", "/SRV/BYTE\xef\xbf\xbd"},
};

struct Result {
  int exitCode;
  std::string out;
  std::string err;
};

Result Inspect(const std::vector<std::string>& args) {
  std::ostringstream out;
  std::ostringstream err;
  const int code = rtsinspect::RunInspector(args, out, err);
  return {code, out.str(), err.str()};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

class ShownNames : public ::testing::Test {
 protected:
  void SetUp() override {
    tarnref::SetInstalledFolder(folder.Path().u16string());
    rtstest::PluginHost host;
    ASSERT_EQ(host.Start(), RTS_OK);
    host.Run();
    for (const NameCase& c : kNames) rtstest::ScanAndRecord(host, c.key, true, 3);
    const std::u16string dump = folder.Path().u16string();
    ASSERT_EQ(host.Call(12, const_cast<char16_t*>(dump.c_str()), nullptr), RTS_OK);
    ASSERT_EQ(host.Call(0, nullptr, nullptr), RTS_OK);
    host.Stop();
  }
  void TearDown() override { tarnref::SetInstalledFolder(std::nullopt); }

  std::string File(const std::string& name) const { return (folder.Path() / name).string(); }

  rtstest::TempFolder folder;
};

// The rows of the inspector's text: those after the column line.
std::vector<std::string> RecordRows(const std::string& out) {
  std::vector<std::string> rows;
  bool inTable = false;
  for (const std::string& line : Lines(out)) {
    if (line.rfind("        #  scans", 0) == 0) {
      inTable = true;
    } else if (line.rfind("  ", 0) != 0) {
      inTable = false;
    } else if (inTable) {
      rows.push_back(line);
    }
  }
  return rows;
}

TEST_F(ShownNames, TheInspectorsTextHasOneRowPerRecordAndShowsEveryNameVisibly) {
  for (const char* file : {"CacheHash0", "backup/30004/Cache.dat"}) {
    SCOPED_TRACE(file);
    const Result result = Inspect({File(file)});
    ASSERT_EQ(result.exitCode, 0) << result.err << result.out;
    const std::vector<std::string> rows = RecordRows(result.out);
    ASSERT_EQ(rows.size(), kNames.size()) << result.out;
    std::vector<std::u16string> read;
    for (const std::string& row : rows) {
      EXPECT_NE(row, kForgedRow);
      // The path column starts after the hash and two blanks.
      const size_t hash = row.find(" 0x", row.find(" 0x") + 1);
      ASSERT_NE(hash, std::string::npos) << row;
      read.push_back(rtstest::ReadShownName(platform::Utf8ToUtf16(row.substr(hash + 13))));
    }
    for (const NameCase& c : kNames) {
      size_t found = 0;
      for (size_t i = 0; i < rows.size(); ++i) {
        if (read[i] == c.key) {
          ++found;
          EXPECT_EQ(rows[i].substr(rows[i].size() - c.shown.size()), c.shown) << c.what;
        }
      }
      EXPECT_EQ(found, 1u) << c.what << ": each name reads back as itself, once";
    }
  }
}

TEST_F(ShownNames, TheDumpReportHasOneRowPerRecordThatReadsBack) {
  std::ifstream in(File("AllCacheRecord.txt"), std::ios::binary);
  const std::string report((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::u16string> read;
  for (const std::string& line : Lines(report)) {
    if (line.rfind("query\t", 0) == 0) {
      read.push_back(rtstest::ReadShownName(platform::Utf8ToUtf16(line.substr(line.find("\t\t") + 2))));
    }
  }
  ASSERT_EQ(read.size(), kNames.size()) << report;
  for (const NameCase& c : kNames) EXPECT_NE(std::find(read.begin(), read.end(), c.key), read.end()) << c.what;
}

// JSON keeps strings as they are (its own escapes, valid UTF-8); a name with bytes that
// are not UTF-8 carries them exactly in pathBytes.
TEST_F(ShownNames, JsonKeepsNamesExact) {
  const Result result = Inspect({File("CacheHash0"), "--json"});
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out.find('\n'), result.out.size() - 1) << "one line";
  const nlohmann::json report = nlohmann::json::parse(result.out);
  const nlohmann::json& records = report["tables"][0]["records"];
  ASSERT_EQ(records.size(), kNames.size());
  for (const NameCase& c : kNames) {
    bool found = false;
    for (const nlohmann::json& record : records) {
      std::string bytes;
      ASSERT_TRUE(platform::Utf16ToBytesLossless(c.key.data(), c.key.size(), &bytes));
      const bool lossy = platform::Utf8ToUtf16(platform::Utf16ToUtf8(c.key)) != c.key;
      if (record["path"] != platform::Utf16ToUtf8(c.key)) continue;
      if (lossy != record.contains("pathBytes")) continue;
      if (lossy) {
        std::string hex;
        for (const unsigned char b : bytes) {
          static const char kDigits[] = "0123456789abcdef";
          hex += kDigits[b >> 4];
          hex += kDigits[b & 15];
        }
        if (record["pathBytes"] != hex) continue;
      }
      found = true;
    }
    EXPECT_TRUE(found) << c.what;
  }
}

}  // namespace
}  // namespace inspecttest
