// Counts operator new calls while counting is on, and refuses them (std::bad_alloc, as
// on a full heap) while refusing is on (allocation_counter.cpp replaces the global
// operator new of the test program that links it). Single-threaded tests only.
#pragma once

namespace rtstest {

extern bool g_countAllocations;
extern int g_allocations;
extern bool g_refuseAllocations;

}  // namespace rtstest
