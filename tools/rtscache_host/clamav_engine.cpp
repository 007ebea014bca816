#include "rtscache_host/clamav_engine.h"

#include <clamav.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string_view>

namespace rtshost {

namespace {

// The alerts libclamav raises for a limit reached (CL_SCAN_HEURISTIC_EXCEEDS_MAX).
constexpr char kLimitPrefix[] = "Heuristics.Limits.Exceeded.";
// The limits a scan of the same content under the same settings reaches again: sizes and
// counts. Not the scan time, which depends on the machine's load.
constexpr const char* kRepeatableLimits[] = {"MaxFileSize", "MaxScanSize", "MaxFiles", "MaxRecursion"};

bool Repeatable(const std::string& name) {
  for (const char* limit : kRepeatableLimits) {
    if (name.compare(sizeof(kLimitPrefix) - 1, std::string::npos, limit) == 0) return true;
  }
  return false;
}

// Set while this thread asks libclamav a question whose failure the caller answers in
// its own words (is there a database at all?), so libclamav's own line is not printed.
thread_local bool t_quietMessages = false;

// One scan's context, which libclamav hands to the callbacks it makes during the scan.
// The first name it reports: the callback also sees the names cl_scandesc's own
// out-parameter leaves empty (a limit of the file itself). Where its messages go.
struct ScanContext {
  std::string name;
  EngineMessages* messages = nullptr;
};

// libclamav's messages as it prints them itself (its warnings and errors on stderr),
// but for those of a quiet question and the verbose ones; those of a scan whose host
// takes them go to the host instead (context is the scan's, null outside a scan).
void OnMessage(enum cl_msg severity, const char* fullMessage, const char* message, void* context) {
  if (t_quietMessages || severity == CL_MSG_INFO_VERBOSE || fullMessage == nullptr) return;
  const auto* scan = static_cast<const ScanContext*>(context);
  if (scan == nullptr || scan->messages == nullptr || message == nullptr) {
    std::fputs(fullMessage, stderr);
    return;
  }
  std::string_view text(message);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
  // No exception crosses libclamav's C frames: without memory the message is lost.
  try {
    scan->messages->Said(
        severity == CL_MSG_ERROR ? EngineMessages::Severity::kError : EngineMessages::Severity::kWarning, text);
  } catch (...) {
  }
}

// cl_init once per process, before any engine; its failure is every load's.
cl_error_t InitOnce() {
  static std::once_flag once;
  static cl_error_t result = CL_SUCCESS;
  std::call_once(once, [] {
    cl_set_clcb_msg(OnMessage);
    result = cl_init(CL_INIT_DEFAULT);
  });
  return result;
}

void OnFound(int, const char* name, void* context) {
  auto* scan = static_cast<ScanContext*>(context);
  if (scan != nullptr && scan->name.empty() && name != nullptr) scan->name = name;
}

struct EngineDeleter {
  void operator()(cl_engine* engine) const {
    if (engine != nullptr) cl_engine_free(engine);
  }
};

class ClamavEngine final : public Engine {
 public:
  explicit ClamavEngine(std::unique_ptr<cl_engine, EngineDeleter> engine) : m_engine(std::move(engine)) {
    // Every parser on, as clamscan has them; heuristic alerts on so that a limit reached
    // is reported as such instead of as clean; no heuristic precedence, so a signature
    // found later in the same file still wins over a limit's alert.
    m_options.parse = CL_SCAN_PARSE_ARCHIVE | CL_SCAN_PARSE_ELF | CL_SCAN_PARSE_PDF | CL_SCAN_PARSE_SWF |
                      CL_SCAN_PARSE_HWP3 | CL_SCAN_PARSE_XMLDOCS | CL_SCAN_PARSE_MAIL | CL_SCAN_PARSE_OLE2 |
                      CL_SCAN_PARSE_HTML | CL_SCAN_PARSE_PE | CL_SCAN_PARSE_ONENOTE | CL_SCAN_PARSE_IMAGE |
                      CL_SCAN_PARSE_IMAGE_FUZZY_HASH;
    m_options.general = CL_SCAN_GENERAL_HEURISTICS;
    m_options.heuristic = CL_SCAN_HEURISTIC_EXCEEDS_MAX;
  }

  EngineAnswer Judge(const platform::ScanFile& file, const ContentSeen&, EngineMessages* messages) const override {
    ScanContext context;
    context.messages = messages;
    const char* virname = nullptr;
    unsigned long scanned = 0;  // NOLINT(google-runtime-int): libclamav's type
    cl_scan_options options = m_options;
    // No name: libclamav reads the descriptor from its start, whatever was read before.
    const cl_error_t result = cl_scandesc_callback(static_cast<int>(file.Handle()), nullptr, &virname, &scanned,
                                                   m_engine.get(), &options, &context);
    if (result == CL_CLEAN) return EngineAnswer{};
    if (result != CL_VIRUS) return EngineAnswer{Verdict::kError, std::string("libclamav: ") + cl_strerror(result)};
    std::string name = !context.name.empty() ? context.name : virname != nullptr ? virname : "unnamed signature";
    const bool limit = name.compare(0, sizeof(kLimitPrefix) - 1, kLimitPrefix) == 0;
    const bool repeatable = limit && Repeatable(name);
    return EngineAnswer{limit ? Verdict::kLimit : Verdict::kFound, std::move(name), repeatable};
  }

 private:
  std::unique_ptr<cl_engine, EngineDeleter> m_engine;
  cl_scan_options m_options{};
};

std::string Failed(const std::string& what, const std::string& database, cl_error_t result) {
  return "cannot " + what + " the signature database " + database + ": " + cl_strerror(result);
}

}  // namespace

bool ClamavAvailable() { return true; }

std::string ClamavDefaultDatabase() { return cl_retdbdir(); }

uint32_t ClamavCountSignatures(const std::string& database) {
  if (InitOnce() != CL_SUCCESS) return 0;
  unsigned int signatures = 0;
  // A folder that is missing or holds no database is answered by the caller (the shipped
  // signatures, and one line saying so).
  t_quietMessages = true;
  const cl_error_t counted = cl_countsigs(database.c_str(), CL_COUNTSIGS_ALL, &signatures);
  t_quietMessages = false;
  return counted == CL_SUCCESS ? signatures : 0;
}

std::shared_ptr<const Engine> LoadClamav(const ClamavSettings& settings, ClamavInfo* info, std::string* error) {
  if (const cl_error_t init = InitOnce(); init != CL_SUCCESS) {
    *error = std::string("cannot start libclamav: ") + cl_strerror(init);
    return nullptr;
  }
  std::unique_ptr<cl_engine, EngineDeleter> engine(cl_engine_new());
  if (!engine) {
    *error = "libclamav cannot make an engine (out of memory)";
    return nullptr;
  }
  cl_engine_set_clcb_virus_found(engine.get(), OnFound);
  struct Setting {
    cl_engine_field field;
    std::optional<uint64_t> value;
  };
  const Setting settingsToSet[] = {
      {CL_ENGINE_DISABLE_CACHE, settings.engineCache ? 0u : 1u},
      {CL_ENGINE_MAX_FILESIZE, settings.maxFileSize},
      {CL_ENGINE_MAX_SCANSIZE, settings.maxScanSize},
      {CL_ENGINE_MAX_RECURSION, settings.maxRecursion},
      {CL_ENGINE_MAX_FILES, settings.maxFiles},
      {CL_ENGINE_MAX_SCANTIME, settings.maxScanTimeMs},
  };
  for (const Setting& setting : settingsToSet) {
    if (!setting.value) continue;
    const cl_error_t set = cl_engine_set_num(engine.get(), setting.field, static_cast<long long>(*setting.value));
    if (set != CL_SUCCESS) {
      *error = std::string("libclamav refuses a setting: ") + cl_strerror(set);
      return nullptr;
    }
  }
  if (!settings.tempFolder.empty()) {
    if (const cl_error_t set = cl_engine_set_str(engine.get(), CL_ENGINE_TMPDIR, settings.tempFolder.c_str());
        set != CL_SUCCESS) {
      *error = "libclamav refuses the temporary folder " + settings.tempFolder + ": " + cl_strerror(set);
      return nullptr;
    }
  }
  unsigned int signatures = 0;
  if (const cl_error_t loaded = cl_load(settings.database.c_str(), engine.get(), &signatures, CL_DB_STDOPT);
      loaded != CL_SUCCESS) {
    *error = Failed("load", settings.database, loaded);
    return nullptr;
  }
  if (signatures == 0) {
    *error = "the signature database " + settings.database + " holds no signatures";
    return nullptr;
  }
  if (const cl_error_t compiled = cl_engine_compile(engine.get()); compiled != CL_SUCCESS) {
    *error = Failed("compile", settings.database, compiled);
    return nullptr;
  }
  if (info != nullptr) {
    info->version = cl_retver();
    info->signatures = signatures;
  }
  return std::make_shared<ClamavEngine>(std::move(engine));
}

}  // namespace rtshost
