/* Constants of the files the plug-in writes, for tools that read them: the cache file
 * (an encrypted snapshot) under the installation folder, its snapshot layout, and the
 * table dumps. All fields are little-endian. */
#ifndef RTSCACHE_CACHEFILE_H
#define RTSCACHE_CACHEFILE_H

#include "rtscache/rtscache_base.h"

/* The cache file, relative to the installation folder the host names. */
#define RTS_CACHE_FILE_RELATIVE_PATH "backup\\30004\\Cache.dat"

/* The snapshot: signature, format version, bucket depth, threshold mode, pattern type,
 * the pattern history, then the saved tables, each a count and its records
 * (_record_info_). */
#define RTS_SNAPSHOT_SIGNATURE 0x00454501u
#define RTS_SNAPSHOT_FORMAT_VERSION 3u

/* A table dump (CacheHash<i>): records followed by this end mark. */
#define RTS_DUMP_END_MARK 0x00545402u

/* The record tables: two for full paths, one for the file-copy cache. */
#define RTS_TABLE_COUNT 3u
#define RTS_FILE_COPY_TABLE 2u
#define RTS_DEFAULT_BUCKET_COUNT 8192u
#define RTS_DEFAULT_BUCKET_DEPTH 50u
/* The largest bucket depth the configuration takes (records per bucket; each record a
 * 640-byte chunk): 1024 holds 8.4 million files per table in about 5 GiB. A configured
 * depth above this is replaced by the default, with a warning in the log; 0 is no limit. */
#define RTS_MAX_BUCKET_DEPTH 1024u

#endif
