// Writes the seed corpora of the fuzz targets, made with the product's own code:
//   rts_fuzz_corpus <corpus folder>          write (or rewrite) the seed-* files
//   rts_fuzz_corpus --check <corpus folder>  exit 1 unless they are what the code makes
#include <iostream>
#include <string>

#include "corpus_gen/seeds.h"
#include "support/fuzz_log.h"

int main(int argc, char** argv) {
  const bool check = argc == 3 && std::string(argv[1]) == "--check";
  if (argc != 2 && !check) {
    std::cerr << "usage: rts_fuzz_corpus [--check] <corpus folder>\n";
    return 2;
  }
  rtsfuzz::QuietLog quiet;
  rtsfuzz::SeedSink sink(argv[argc - 1], check);
  rtsfuzz::MakeSnapshotSeeds(sink);
  rtsfuzz::MakeCacheFileSeeds(sink);
  rtsfuzz::MakeThresholdSeeds(sink);
  rtsfuzz::MakeConfigBatchSeeds(sink);
  rtsfuzz::MakeConfigValueSeeds(sink);
  rtsfuzz::MakeDispatcherSeeds(sink);
  rtsfuzz::MakeCoreScanSeeds(sink);
  rtsfuzz::MakeInspectorSeeds(sink);
#ifdef RTS_FUZZ_HOST_SEEDS
  rtsfuzz::MakeHostSeeds(sink);
#endif
  return sink.Finish() ? 0 : 1;
}
