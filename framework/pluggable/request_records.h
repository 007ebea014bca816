// Caller-owned request records of the service's CallFunc, defined with the boundary.
#pragma once

#include "pluggable/store/cache_node.h"
#include "rtscache/rtscache_records.h"
