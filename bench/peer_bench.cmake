# The peers (bench-only dependencies, Debian's libabsl-dev and libtbb-dev): a mutex and
# an absl::flat_hash_map with an LRU list, and tbb::concurrent_hash_map.
find_package(absl CONFIG QUIET)
find_package(TBB CONFIG QUIET)
if(absl_FOUND AND TBB_FOUND)
  rts_add_bench(peer_bench
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/peer_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/peer_lru_map.cpp
            ${CMAKE_CURRENT_LIST_DIR}/peer_tbb_map.cpp ${CMAKE_CURRENT_LIST_DIR}/peer_record.cpp
            ${CMAKE_CURRENT_LIST_DIR}/bench_paths.cpp
            ${CMAKE_CURRENT_LIST_DIR}/latency_samples.cpp
    LIBS rts_service absl::hash absl::flat_hash_map TBB::tbb)
else()
  message(WARNING "peer_bench not built: install libabsl-dev and libtbb-dev")
endif()
