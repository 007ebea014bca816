// The libclamav engine's own costs, without the plug-in or any cache of ours: the load
// and compile of a signature database, the resident memory it takes, and the scan time
// of each file of a fixed sample, with libclamav's clean-file cache off and then on.
//
//   engine_cost --database DIR [--root DIR]... [--files N] [--seed S] [--tmpdir DIR] [--json FILE]
//
// The sample: every regular file (links not followed) under the roots, in name order,
// shuffled with the seed and cut to N, then put back in name order. Before the timed
// passes every sampled file is read once, so the passes find them in the page cache and
// measure the engine, not the disk. Passes: cache off; then a new engine with the cache
// on, scanned twice (first pass: the cache is filled; second: answered from it). Scan
// options as clamscan's defaults: every parser on, heuristic alerts on, default limits.
#include <clamav.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "memory_probe.h"

namespace {

using Clock = std::chrono::steady_clock;

// The defaults here hold for every flag left out; an empty json means no report file is written,
// and an empty database makes ParseOptions fail.
struct Options {
  std::string database;
  std::vector<std::string> roots;
  size_t files = 3000;
  uint64_t seed = 1;
  std::string json;
  std::string tmpdir;  // libclamav's temporary folder; empty: its default (TMPDIR, else /tmp)
};

// The figures of one pass over the sample. Times with Us are microseconds per file and
// totalSeconds is the wall time of the whole loop. With an empty sample the mean and percentiles
// stay 0.
struct PassFigures {
  std::string name;
  double totalSeconds = 0;
  double medianUs = 0;
  double meanUs = 0;
  double p90Us = 0;
  double p99Us = 0;
  // A file raises at most one of these three counters; one that scans clean raises none, so the
  // clean count is the sample size less their sum.
  uint64_t found = 0;
  uint64_t errors = 0;
  uint64_t limits = 0;
};

// Filled by LoadEngine. The counter of signatures must start at 0, because cl_load adds to it
// rather than setting it.
struct EngineFigures {
  double loadSeconds = 0;
  double compileSeconds = 0;
  unsigned int signatures = 0;
  int64_t residentKbBefore = 0;
  int64_t residentKbAfter = 0;
};

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// The same seed gives the same sample only while the file tree and the standard library stay the
// same, since how std::shuffle uses the generator is left to the implementation.
std::vector<std::string> Sample(const Options& options) {
  std::vector<std::string> all;
  for (const std::string& root : options.roots) {
    std::error_code error;
    std::filesystem::recursive_directory_iterator it(root, std::filesystem::directory_options::skip_permission_denied,
                                                     error);
    // A root that cannot be opened leaves the iterator at its end and adds nothing; an error while
    // walking ends that root but keeps the files already collected, and the next root still runs.
    for (; !error && it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      std::error_code kindError;
      // is_regular_file looks through a link at its target, so a link to a file would pass without
      // the second test.
      if (it->is_regular_file(kindError) && !it->is_symlink(kindError)) all.push_back(it->path().string());
    }
  }
  // Directory order is unspecified; sorting first makes the shuffle depend on the seed and the
  // names alone.
  std::sort(all.begin(), all.end());
  std::mt19937_64 random(options.seed);
  std::shuffle(all.begin(), all.end(), random);
  // Cutting after the shuffle makes the kept files a random subset; cutting the sorted list would
  // take only the first names.
  if (all.size() > options.files) all.resize(options.files);
  std::sort(all.begin(), all.end());
  return all;
}

// Returns the bytes actually read, which main reports as the sample size; a file that cannot be
// opened adds 0.
uint64_t ReadAll(const std::vector<std::string>& files) {
  uint64_t bytes = 0;
  std::vector<char> buffer(1 << 20);
  for (const std::string& path : files) {
    std::ifstream in(path, std::ios::binary);
    // The last, short read fails the stream yet still delivers data, hence the gcount test. A file
    // of 2.5 MiB gives two full buffers, then a failed read with 524288 bytes that are counted,
    // then a read with 0 that ends the loop.
    while (in.read(buffer.data(), static_cast<std::streamsize>(buffer.size())) || in.gcount() > 0) {
      bytes += static_cast<uint64_t>(in.gcount());
    }
  }
  return bytes;
}

// Returns a compiled engine that the caller must release with cl_engine_free, or null after a
// failure, when nothing is left to free. The load and compile times and the later memory reading
// are set only on success.
cl_engine* LoadEngine(const Options& options, bool cache, EngineFigures* figures) {
  const std::string& database = options.database;
  // Read before the engine exists, so the difference to the later reading covers the engine object
  // as well as its signatures.
  figures->residentKbBefore = rtsbench::ResidentKb();
  cl_engine* engine = cl_engine_new();
  if (engine == nullptr) return nullptr;
  // Settings go in before the load and compile, so that the engine is built with them.
  if (!cache) cl_engine_set_num(engine, CL_ENGINE_DISABLE_CACHE, 1);
  // Every scan makes and removes a folder there, even for a file with nothing to unpack.
  if (!options.tmpdir.empty()) cl_engine_set_str(engine, CL_ENGINE_TMPDIR, options.tmpdir.c_str());
  const Clock::time_point start = Clock::now();
  cl_error_t loaded = cl_load(database.c_str(), engine, &figures->signatures, CL_DB_STDOPT);
  const Clock::time_point afterLoad = Clock::now();
  // Compiling is skipped after a failed load, and one variable carries whichever error came first
  // to the check below.
  if (loaded == CL_SUCCESS) loaded = cl_engine_compile(engine);
  const Clock::time_point afterCompile = Clock::now();
  if (loaded != CL_SUCCESS) {
    std::fprintf(stderr, "engine_cost: cannot load %s: %s\n", database.c_str(), cl_strerror(loaded));
    cl_engine_free(engine);
    return nullptr;
  }
  figures->loadSeconds = Seconds(afterLoad - start);
  figures->compileSeconds = Seconds(afterCompile - afterLoad);
  figures->residentKbAfter = rtsbench::ResidentKb();
  return engine;
}

// Takes the element at index fraction times size, rounded down, without interpolating; the input
// must be in ascending order. For 4 values and 0.5 the index is 2, the third smallest; for 10
// values and 0.99 it is 9, the largest. The min keeps a fraction of 1 inside the vector.
double Percentile(const std::vector<double>& sorted, double fraction) {
  if (sorted.empty()) return 0;
  const size_t at = std::min(sorted.size() - 1, static_cast<size_t>(fraction * static_cast<double>(sorted.size())));
  return sorted[at];
}

// Scans the files one after another on the calling thread. The engine must be compiled, and
// whatever its cache learns stays in it for a later call with the same engine.
PassFigures Scan(const char* name, const cl_engine* engine, const std::vector<std::string>& files) {
  cl_scan_options scanOptions;
  std::memset(&scanOptions, 0, sizeof(scanOptions));
  // Sets every parser bit, including any the library has not assigned a meaning.
  scanOptions.parse = ~0u;
  scanOptions.general = CL_SCAN_GENERAL_HEURISTICS;
  PassFigures figures;
  figures.name = name;
  std::vector<double> us;
  // Reserving up front keeps vector growth out of the pass time.
  us.reserve(files.size());
  const Clock::time_point passStart = Clock::now();
  for (const std::string& path : files) {
    const char* virus = nullptr;
    unsigned long scanned = 0;  // NOLINT(google-runtime-int): libclamav's type
    const Clock::time_point start = Clock::now();
    const cl_error_t result = cl_scanfile(path.c_str(), &virus, &scanned, engine, &scanOptions);
    // The time is taken before the result is looked at, so printing a find counts towards
    // totalSeconds but not towards that file's own time. Files ending in an error or a limit are
    // in the percentiles too.
    us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    if (result == CL_VIRUS) {
      ++figures.found;
      std::fprintf(stderr, "engine_cost: %s: %s FOUND\n", path.c_str(), virus);
    } else if (result == CL_ETIMEOUT || result == CL_EMAXREC || result == CL_EMAXSIZE || result == CL_EMAXFILES) {
      // Stopping at a limit is counted apart from errors, since the engine did work on the file.
      ++figures.limits;
    } else if (result != CL_CLEAN) {
      ++figures.errors;
    }
  }
  figures.totalSeconds = Seconds(Clock::now() - passStart);
  std::vector<double> sorted = us;
  std::sort(sorted.begin(), sorted.end());
  double sum = 0;
  for (double v : sorted) sum += v;
  figures.meanUs = sorted.empty() ? 0 : sum / static_cast<double>(sorted.size());
  figures.medianUs = Percentile(sorted, 0.5);
  figures.p90Us = Percentile(sorted, 0.9);
  figures.p99Us = Percentile(sorted, 0.99);
  return figures;
}

void Print(const PassFigures& pass) {
  std::printf(
      "%-28s %8.2f s  median %8.1f us  mean %8.1f us  p90 %8.1f us  p99 %9.1f us  found %llu  errors %llu  "
      "limits %llu\n",
      pass.name.c_str(), pass.totalSeconds, pass.medianUs, pass.meanUs, pass.p90Us, pass.p99Us,
      static_cast<unsigned long long>(pass.found), static_cast<unsigned long long>(pass.errors),
      static_cast<unsigned long long>(pass.limits));
}

// Each reading is cut to whole MB by itself, so the printed difference can be 1 MB off the one in
// the JSON, which subtracts first.
void Print(const char* name, const EngineFigures& engine) {
  std::printf("%-28s load %.2f s  compile %.2f s  %u signatures  resident %lld -> %lld MB\n", name, engine.loadSeconds,
              engine.compileSeconds, engine.signatures, static_cast<long long>(engine.residentKbBefore / 1024),
              static_cast<long long>(engine.residentKbAfter / 1024));
}

// A flag given last without its value falls through to the usage text like an unknown one.
// Repeating --root adds a root, while repeating any other flag replaces its value.
bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--database" && hasValue) {
      options->database = argv[++i];
    } else if (arg == "--root" && hasValue) {
      options->roots.emplace_back(argv[++i]);
    } else if (arg == "--files" && hasValue) {
      options->files = std::stoul(argv[++i]);
    } else if (arg == "--seed" && hasValue) {
      options->seed = std::stoull(argv[++i]);
    } else if (arg == "--tmpdir" && hasValue) {
      options->tmpdir = argv[++i];
    } else if (arg == "--json" && hasValue) {
      options->json = argv[++i];
    } else {
      std::fprintf(
          stderr,
          "usage: engine_cost --database DIR [--root DIR]... [--files N] [--seed S] [--tmpdir DIR] [--json FILE]\n"
          "  (roots default to /usr/share and /usr/lib)\n");
      return false;
    }
  }
  // The default roots apply only when none was given; they are not added to the caller's.
  if (options->roots.empty()) options->roots = {"/usr/share", "/usr/lib"};
  return !options->database.empty();
}

// Signatures, load, compile and memory come from the engine without cache; the one with cache
// gives only its load and compile time, as a sum.
void WriteJson(const std::string& path, const Options& options, size_t files, uint64_t bytes, const EngineFigures& off,
               const EngineFigures& on, const std::vector<PassFigures>& passes) {
  std::ofstream out(path);
  out << "{\n  \"database\": \"" << options.database << "\",\n  \"files\": " << files << ",\n  \"bytes\": " << bytes
      << ",\n  \"seed\": " << options.seed << ",\n  \"tmpdir\": \"" << options.tmpdir << "\""
      << ",\n  \"signatures\": " << off.signatures << ",\n  \"load_s\": " << off.loadSeconds
      << ",\n  \"compile_s\": " << off.compileSeconds
      << ",\n  \"resident_mb\": " << (off.residentKbAfter - off.residentKbBefore) / 1024
      << ",\n  \"load_with_cache_s\": " << on.loadSeconds + on.compileSeconds << ",\n  \"passes\": [\n";
  for (size_t i = 0; i < passes.size(); ++i) {
    const PassFigures& p = passes[i];
    out << "    {\"name\": \"" << p.name << "\", \"total_s\": " << p.totalSeconds << ", \"median_us\": " << p.medianUs
        << ", \"mean_us\": " << p.meanUs << ", \"p90_us\": " << p.p90Us << ", \"p99_us\": " << p.p99Us
        << ", \"found\": " << p.found << ", \"errors\": " << p.errors << ", \"limits\": " << p.limits << "}"
        << (i + 1 < passes.size() ? ",\n" : "\n");
  }
  out << "  ]\n}\n";
}

}  // namespace

// Exit code 2 means unusable options, 1 that the library or an engine did not start, 0 that all
// three passes ran, whatever the scans found.
int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return 2;
  // The library must be initialised before the first engine is made.
  if (cl_init(CL_INIT_DEFAULT) != CL_SUCCESS) {
    std::fprintf(stderr, "engine_cost: libclamav does not initialise\n");
    return 1;
  }
  const std::vector<std::string> files = Sample(options);
  const uint64_t bytes = ReadAll(files);
  std::printf("libclamav %s, %zu files (%.1f MB) sampled with seed %llu from", cl_retver(), files.size(),
              static_cast<double>(bytes) / 1e6, static_cast<unsigned long long>(options.seed));
  for (const std::string& root : options.roots) std::printf(" %s", root.c_str());
  std::printf(", temporary folder %s\n", options.tmpdir.empty() ? "libclamav's default" : options.tmpdir.c_str());

  std::vector<PassFigures> passes;
  EngineFigures off;
  EngineFigures on;
  cl_engine* engine = LoadEngine(options, false, &off);
  if (engine == nullptr) return 1;
  Print("engine, cache off", off);
  passes.push_back(Scan("pass, cache off", engine, files));
  Print(passes.back());
  // Freed before the second load, so that two compiled databases are never in memory together.
  cl_engine_free(engine);

  engine = LoadEngine(options, true, &on);
  if (engine == nullptr) return 1;
  Print("engine, cache on", on);
  passes.push_back(Scan("pass 1, cache on (filling)", engine, files));
  Print(passes.back());
  // Must use the same engine as pass 1, because the cache lives in the engine and a new one would
  // start empty.
  passes.push_back(Scan("pass 2, cache on (warm)", engine, files));
  Print(passes.back());
  cl_engine_free(engine);
  if (!options.json.empty()) WriteJson(options.json, options, files.size(), bytes, off, on, passes);
  return 0;
}
