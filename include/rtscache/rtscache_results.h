/* Result codes of the exports and of the service object's functions. The high bit clear
 * means success. */
#ifndef RTSCACHE_RESULTS_H
#define RTSCACHE_RESULTS_H

#include "rtscache/rtscache_base.h"

#define RTS_SUCCEEDED(code) ((int32_t)(code) >= 0)

#define RTS_OK ((int32_t)0x20ff0000)
#define RTS_OK_NOTHING_TO_DO ((int32_t)0x20ff0001)
#define RTS_OK_ALREADY_INITIALIZED ((int32_t)0x20ff000e)
#define RTS_NOTIFY_HANDLED ((int32_t)0x60ff0013)
#define RTS_ERR_NOT_INITIALIZED ((int32_t)0xe0ff0001u)
#define RTS_ERR_NOT_SUPPORTED ((int32_t)0xe0ff0002u)
#define RTS_ERR_CANNOT_START ((int32_t)0xe0ff0005u)
#define RTS_ERR_BAD_ARGUMENT ((int32_t)0xe0ff0007u)
#define RTS_ERR_CACHE_FILE_OPEN ((int32_t)0xe0ff0008u)
#define RTS_ERR_CACHE_FILE_DECRYPT ((int32_t)0xe0ff0009u)
#define RTS_ERR_CREATE_OR_WRITE ((int32_t)0xe0ff000cu)
#define RTS_ERR_UNAVAILABLE ((int32_t)0xe0ff000du)
#define RTS_ERR_SNAPSHOT_MISMATCH ((int32_t)0xe0ff0012u)
#define RTS_ERR_REMOVE_PATH ((int32_t)0xe02d0001u)
#define RTS_ERR_CRC_INSERT ((int32_t)0xe02d0005u)
#define RTS_ERR_CRC_PURGE ((int32_t)0xe02d0006u)
#define RTS_ERR_CRC_NO_KEY ((int32_t)0xe02d0007u)
#define RTS_ERR_NO_MEMORY ((int32_t)0xe0190016u)

#endif
