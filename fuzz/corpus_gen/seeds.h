// The seed makers, one per fuzz target (named as the targets are).
#pragma once

#include "corpus_gen/seed_sink.h"

namespace rtsfuzz {

void MakeSnapshotSeeds(SeedSink& sink);     // snapshot_reader_fuzzer
void MakeCacheFileSeeds(SeedSink& sink);    // cache_file_fuzzer
void MakeThresholdSeeds(SeedSink& sink);    // thresholds_fuzzer
void MakeConfigBatchSeeds(SeedSink& sink);  // config_batch_fuzzer
void MakeConfigValueSeeds(SeedSink& sink);  // config_value_fuzzer
void MakeDispatcherSeeds(SeedSink& sink);   // dispatcher_fuzzer
void MakeCoreScanSeeds(SeedSink& sink);     // core_scan_fuzzer
void MakeInspectorSeeds(SeedSink& sink);    // cachefile_check_fuzzer
void MakeHostSeeds(SeedSink& sink);         // settings_fuzzer, crc_difference_fuzzer (with the host)

}  // namespace rtsfuzz
