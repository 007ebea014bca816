# Hit rate against the bucket depth for trees larger and smaller than the cache.
rts_add_bench(depth_hit_rate
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/depth_hit_rate.cpp ${CMAKE_CURRENT_LIST_DIR}/bench_paths.cpp
          ${CMAKE_CURRENT_LIST_DIR}/bench_plugin.cpp
  LIBS rts_plugin_host rts_service)
