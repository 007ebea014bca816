# The hit-rate study: a month of opens, changes and pattern releases replayed through the
# exports under three policies (bench/hitrate/RESULTS.md).
rts_add_bench(hitrate_study
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/hitrate/hitrate_study.cpp
  LIBS rts_plugin_host rts_platform)
