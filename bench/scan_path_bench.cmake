# Function 8 hit and miss at three sizes and 1 to 8 threads, the limit, and call latency.
rts_add_bench(scan_path_bench
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scan_path_bench.cpp ${CMAKE_CURRENT_LIST_DIR}/bench_paths.cpp
          ${CMAKE_CURRENT_LIST_DIR}/bench_plugin.cpp ${CMAKE_CURRENT_LIST_DIR}/bench_main.cpp ${CMAKE_CURRENT_LIST_DIR}/latency_samples.cpp
  LIBS rts_plugin_host rts_service)
