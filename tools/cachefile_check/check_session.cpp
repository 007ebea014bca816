#include "cachefile_check/check_session.h"

#include <CLI/CLI.hpp>
#include <map>
#include <optional>

#include "cachefile_check/check_report_output.h"
#include "cachefile_check/dump_check.h"
#include "cachefile_check/loader_check.h"
#include "cachefile_check/snapshot_check.h"
#include "command_line/option_checks.h"
#include "platform/file_io.h"
#include "platform/text.h"
#include "pluggable/persist/snapshot_format.h"
#include "pluggable/persist/tarn_data_crypto.h"
#include "rtscache/rtscache_cachefile.h"
#include "rtscache/rtscache_version.h"

namespace rtsinspect {

namespace {

constexpr uint32_t kSignature = RTS_SNAPSHOT_SIGNATURE;

struct InspectOptions {
  std::string file;
  std::optional<ImageKind> kind;  // none: from the content
  // Unset stands for the build's default, which keeps a missing option apart from a given text.
  std::optional<std::string> password;
  // Empty means that no image is written; the NonEmptyPath check keeps a given value from looking
  // like that.
  std::string decryptTo;
  OutputOptions output;
};

// Both the check and the callback of --kind look here, so these names are what the option accepts.
// auto gives the same empty value as leaving the option out.
const std::map<std::string, std::optional<ImageKind>> kKinds = {
    {"auto", std::nullopt},
    {"cache", ImageKind::kCacheFile},
    {"snapshot", ImageKind::kSnapshot},
    {"dump", ImageKind::kTableDump},
};

std::string Description() {
  return "Checks a scan cache file (Cache.dat, encrypted), a decrypted snapshot or a binary\n"
         "table dump (CacheHash0..2) structure by structure, as the plug-in's loader does,\n"
         "and prints the header, the pattern-version history and the records.";
}

// The command line, bound to *options.
void Describe(CLI::App& app, InspectOptions* options) {
  app.description(Description());
  // The arguments arrive without the program name, so the help text takes it from here.
  app.name("rtscache-inspect");
  // Defaults reach only options added after this call, so it stays above them. With TakeLast,
  // "--kind dump --kind cache" means cache; disable_flag_override refuses "--json=false".
  app.option_defaults()->disable_flag_override()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
  app.set_help_flag("-h,--help", "this text");
  app.set_version_flag("--version", std::string("rtscache-inspect ") + RTS_VERSION_STRING, "this program's version");
  app.footer(
      "Exit codes: 0 sound (warnings allowed); 1 damaged (the message names the field and\n"
      "its offset); 2 bad command line; 3 the file cannot be read.");
  app.add_option("FILE", options->file, "the file to check")->type_name("")->required();
  // CLI11 runs the check before the callback, so at() meets a name the map holds and does not
  // throw.
  app.add_option_function<std::string>(
         "--kind", [options](const std::string& text) { options->kind = kKinds.at(text); },
         "auto (default: from the content), cache, snapshot or dump")
      ->type_name("KIND")
      ->check(rtscli::Expects("--kind", "auto, cache, snapshot or dump",
                              [](const std::string& text) { return kKinds.count(text) != 0; }));
  app.add_option_function<std::string>(
         "--password", [options](const std::string& text) { options->password = text; },
         "the cache file's password (default: the build's)")
      ->type_name("TEXT");
  app.add_option("--decrypt-to", options->decryptTo, "also write a cache file's decrypted snapshot to FILE")
      ->type_name("FILE")
      ->check(rtscli::NonEmptyPath("--decrypt-to"));
  app.add_flag("--json", options->output.json, "JSON instead of text");
  app.add_flag_callback(
      "--no-records", [options] { options->output.records = false; }, "counts only, no records");
  // transform keeps the value DecimalCount rewrites, where check would drop it: 010 becomes 10
  // instead of being read as octal 8. Once leading zeros are off, 19 digits are the most it takes,
  // whatever the upper bound given here.
  app.add_option("--records", options->output.maxRecords, "at most N records per table")
      ->type_name("N")
      ->transform(rtscli::DecimalCount("--records", "a number", 0, UINT64_MAX));
}

// Snapshots begin with the signature; table dumps carry it after their record count;
// anything else is taken for an encrypted cache file.
ImageKind KindOfContent(const uint8_t* data, uint32_t size) {
  // Each size test guards the load beside it. A dump of 2 records has 2 in bytes 0 to 3 and the
  // signature in bytes 4 to 7. Eight bytes are enough to choose the dump; CheckTableDump then
  // judges the full size. An empty file falls through to kCacheFile.
  if (size >= 4 && rts::LoadU32(data) == kSignature) return ImageKind::kSnapshot;
  if (size >= 8 && rts::LoadU32(data + 4) == kSignature) return ImageKind::kTableDump;
  return ImageKind::kCacheFile;
}

}  // namespace

int RunInspector(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  InspectOptions options;
  CLI::App app;
  Describe(app, &options);
  std::string text;
  switch (rtscli::ParseCommandLine(app, args, &text)) {
    case rtscli::Asked::kRefused:
      err << "rtscache-inspect: " << text << "\nrtscache-inspect --help lists the options.\n";
      return kExitUsage;
    case rtscli::Asked::kHelp:
      out << app.help();
      return kExitValid;
    case rtscli::Asked::kVersion:
      out << text << "\n";
      return kExitValid;
    case rtscli::Asked::kRun:
      break;
  }
  platform::FileBytes file;
  // The operator names the file: a link there is followed.
  const platform::Status read =
      platform::ReadWholeFile(platform::Utf8ToUtf16(options.file), &file, platform::FinalLink::kFollow);
  if (!read.IsOk()) {
    std::string reason = platform::Utf16ToUtf8(read.Reason());
    if (read.Code() == platform::StatusCode::kTooLarge) reason = "larger than any cache file (4 GiB)";
    if (read.Code() == platform::StatusCode::kNotAFile) reason = "not a regular file (a folder, FIFO or device)";
    err << "rtscache-inspect: cannot read " << platform::ShownBytes(options.file) << ": " << reason << "\n";
    return kExitUnreadable;
  }

  Inspection inspection;  // refers to the bytes of file or image until the end
  boost::shared_ptr<char> image;
  inspection.kind = options.kind ? *options.kind : KindOfContent(file.data.get(), file.size);
  std::string note;
  if (inspection.kind == ImageKind::kTableDump) {
    CheckTableDump(file.data.get(), file.size, &inspection);
  } else if (inspection.kind == ImageKind::kSnapshot) {
    CheckSnapshot(file.data.get(), file.size, &inspection);
    CheckWithLoader(file.data.get(), file.size, &inspection);
  } else {
    uint32_t imageSize = 0;
    const char* password = options.password ? options.password->c_str() : nullptr;
    if (!TarnDataCrypto::DecryptData(password, file.data.get(), file.size, image, imageSize)) {
      err << "rtscache-inspect: " << platform::ShownBytes(options.file)
          << " does not decrypt (the system's crypto provider failed)\n";
      return kExitDamaged;
    }
    note = options.password ? "decrypted with the given password" : "decrypted with the build's default password";
    if (!options.decryptTo.empty()) {
      platform::FileWriteOptions write;
      write.flushToDisk = false;
      const platform::Status written =
          platform::WriteWholeFile(platform::Utf8ToUtf16(options.decryptTo), image.get(), imageSize, write);
      if (!written.IsOk()) {
        err << "rtscache-inspect: cannot write " << platform::ShownBytes(options.decryptTo) << ": "
            << platform::Utf16ToUtf8(written.Reason()) << "\n";
        return kExitUnreadable;
      }
      note += ", image written to " + options.decryptTo;
    }
    CheckSnapshot(reinterpret_cast<const uint8_t*>(image.get()), imageSize, &inspection);
    CheckWithLoader(reinterpret_cast<const uint8_t*>(image.get()), imageSize, &inspection);
  }

  if (options.output.json) {
    PrintJson(inspection, options.file, note, options.output, out);
  } else {
    PrintText(inspection, options.file, note, options.output, out);
  }
  if (inspection.error) {
    err << "rtscache-inspect: " << platform::ShownBytes(options.file) << " is damaged at offset "
        << inspection.error->offset << " (" << inspection.error->field << "): " << inspection.error->message << "\n";
    return kExitDamaged;
  }
  return kExitValid;
}

}  // namespace rtsinspect
