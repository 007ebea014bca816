# Save and load of the cache file at full size, beside the raw cipher throughput, and
# the peak resident memory of one save and one load.
rts_add_bench(persist_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/persist_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/memory_probe.cpp
  LIBS rts_service tarnhost)
