#include "cachefile_check/check_session.h"

#include <optional>

#include "cachefile_check/check_report_output.h"
#include "cachefile_check/dump_check.h"
#include "cachefile_check/loader_check.h"
#include "cachefile_check/snapshot_check.h"
#include "platform/file_io.h"
#include "platform/last_error.h"
#include "platform/text.h"
#include "pluggable/persist/snapshot_format.h"
#include "pluggable/persist/tarn_data_crypto.h"

namespace rtsinspect {

namespace {

constexpr uint32_t kSignature = 0x454501;

struct InspectOptions {
  std::string file;
  std::optional<ImageKind> kind;  // none: from the content
  std::optional<std::string> password;
  std::string decryptTo;
  OutputOptions output;
  bool help = false;
};

bool ParseCount(const std::string& text, uint64_t* out) {
  if (text.empty() || text.size() > 12) return false;
  uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<uint64_t>(c - '0');
  }
  *out = value;
  return true;
}

bool ParseOptions(const std::vector<std::string>& args, InspectOptions* options, std::string* error) {
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::optional<std::string> inlineValue;
    const size_t equals = arg.find('=');
    if (arg.compare(0, 2, "--") == 0 && equals != std::string::npos) {
      inlineValue = arg.substr(equals + 1);
      arg.resize(equals);
    }
    const auto value = [&](std::string* out) {
      if (inlineValue) {
        *out = *inlineValue;
      } else if (i + 1 < args.size()) {
        *out = args[++i];
      } else {
        *error = arg + " needs a value";
        return false;
      }
      return true;
    };
    std::string text;
    if (arg == "-h" || arg == "--help") {
      options->help = true;
    } else if (arg == "--json") {
      options->output.json = true;
    } else if (arg == "--no-records") {
      options->output.records = false;
    } else if (arg == "--records") {
      if (!value(&text)) return false;
      if (!ParseCount(text, &options->output.maxRecords)) {
        *error = "--records expects a number, not '" + text + "'";
        return false;
      }
    } else if (arg == "--password") {
      if (!value(&text)) return false;
      options->password = text;
    } else if (arg == "--decrypt-to") {
      if (!value(&options->decryptTo)) return false;
    } else if (arg == "--kind") {
      if (!value(&text)) return false;
      if (text == "cache") {
        options->kind = ImageKind::kCacheFile;
      } else if (text == "snapshot") {
        options->kind = ImageKind::kSnapshot;
      } else if (text == "dump") {
        options->kind = ImageKind::kTableDump;
      } else if (text != "auto") {
        *error = "--kind expects auto, cache, snapshot or dump, not '" + text + "'";
        return false;
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      *error = "unknown option " + arg;
      return false;
    } else if (options->file.empty()) {
      options->file = arg;
    } else {
      *error = "one file at a time (" + options->file + ", " + arg + ")";
      return false;
    }
  }
  if (!options->help && options->file.empty()) {
    *error = "no file named";
    return false;
  }
  return true;
}

// Snapshots begin with the signature; table dumps carry it after their record count;
// anything else is taken for an encrypted cache file.
ImageKind KindOfContent(const uint8_t* data, uint32_t size) {
  if (size >= 4 && rts::LoadU32(data) == kSignature) return ImageKind::kSnapshot;
  if (size >= 8 && rts::LoadU32(data + 4) == kSignature) return ImageKind::kTableDump;
  return ImageKind::kCacheFile;
}

}  // namespace

int RunInspector(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  InspectOptions options;
  std::string error;
  if (!ParseOptions(args, &options, &error)) {
    err << "rtscache-inspect: " << error << "\n" << InspectorUsage();
    return kExitUsage;
  }
  if (options.help) {
    out << InspectorUsage();
    return kExitValid;
  }
  platform::FileBytes file;
  // The operator names the file: a link there is followed.
  const platform::FileReadStatus read =
      platform::ReadWholeFile(platform::Utf8ToUtf16(options.file), &file, platform::FinalLink::kFollow);
  if (read != platform::FileReadStatus::kOk) {
    std::string reason = platform::Utf16ToUtf8(platform::ErrorText(platform::LastErrorCode()));
    if (read == platform::FileReadStatus::kTooLarge) reason = "larger than any cache file (4 GiB)";
    if (read == platform::FileReadStatus::kNotAFile) reason = "not a regular file (a folder, FIFO or device)";
    err << "rtscache-inspect: cannot read " << options.file << ": " << reason << "\n";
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
      err << "rtscache-inspect: " << options.file << " does not decrypt (the system's crypto provider failed)\n";
      return kExitDamaged;
    }
    note = options.password ? "decrypted with the given password" : "decrypted with the build's default password";
    if (!options.decryptTo.empty()) {
      platform::FileWriteOptions write;
      write.flushToDisk = false;
      if (platform::WriteWholeFile(platform::Utf8ToUtf16(options.decryptTo), image.get(), imageSize, write) !=
          platform::FileWriteStatus::kOk) {
        err << "rtscache-inspect: cannot write " << options.decryptTo << "\n";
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
    err << "rtscache-inspect: " << options.file << " is damaged at offset " << inspection.error->offset << " ("
        << inspection.error->field << "): " << inspection.error->message << "\n";
    return kExitDamaged;
  }
  return kExitValid;
}

std::string InspectorUsage() {
  return "usage: rtscache-inspect [options] FILE\n"
         "\n"
         "Checks a scan cache file (Cache.dat, encrypted), a decrypted snapshot or a binary\n"
         "table dump (CacheHash0..2) structure by structure, as the plug-in's loader does,\n"
         "and prints the header, the pattern-version history and the records.\n"
         "\n"
         "options:\n"
         "  --kind KIND        auto (default: from the content), cache, snapshot or dump\n"
         "  --password TEXT    the cache file's password (default: the build's)\n"
         "  --decrypt-to FILE  also write a cache file's decrypted snapshot to FILE\n"
         "  --json             JSON instead of text\n"
         "  --no-records       counts only, no records\n"
         "  --records N        at most N records per table\n"
         "  -h, --help         this text\n"
         "\n"
         "exit codes: 0 sound (warnings allowed); 1 damaged (the message names the field and\n"
         "its offset); 2 bad command line; 3 the file cannot be read.\n";
}

}  // namespace rtsinspect
