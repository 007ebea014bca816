# Save and load of the cache file at full size, beside the raw cipher throughput.
rts_add_bench(persist_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/persist_bench.cpp
  LIBS rts_service tarnhost)
