# Function 6 with ten entries, and the CRC-difference event on 100,000 rows.
rts_add_bench(crc_index_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/crc_index_bench.cpp
  LIBS rts_service tarnhost benchmark::benchmark_main)
