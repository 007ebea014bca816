/* The plug-in's public boundary: its exports, the numbers a host speaks to it with, the
 * records that cross, its result codes and the constants of its files. C99 and C++. */
#ifndef RTSCACHE_H
#define RTSCACHE_H

#include "rtscache/rtscache_base.h"
#include "rtscache/rtscache_cachefile.h"
#include "rtscache/rtscache_core_scan.h"
#include "rtscache/rtscache_exports.h"
#include "rtscache/rtscache_ids.h"
#include "rtscache/rtscache_records.h"
#include "rtscache/rtscache_results.h"
#include "rtscache/rtscache_version.h"

#endif
