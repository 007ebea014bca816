/* Result codes of the exports and of the service object's functions. The high bit clear
 * means success. */
#ifndef RTSCACHE_RESULTS_H
#define RTSCACHE_RESULTS_H

#include "rtscache/rtscache_base.h"

/* Tests the sign, so a new success code must keep bit 31 clear: 0x60ff0013 is positive and passes,
   0xe0ff0001 becomes -520159231 and fails. */
#define RTS_SUCCEEDED(code) ((int32_t)(code) >= 0)

#define RTS_OK ((int32_t)0x20ff0000)
/* Also a success: comparing a result with RTS_OK alone would take this code and the next for
   failures. */
#define RTS_OK_NOTHING_TO_DO ((int32_t)0x20ff0001)
#define RTS_OK_ALREADY_INITIALIZED ((int32_t)0x20ff000e)
#define RTS_NOTIFY_HANDLED ((int32_t)0x60ff0013)
/* 0xe0ff0001 is above INT32_MAX; the cast gives the constant the int32_t type of the exports'
   results, so the two compare without mixing signed and unsigned. */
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

/* A result in words, for messages: what a host tells its user about a call. */
static inline const char* RTS_ResultText(int32_t code) {
  /* Each return is a string literal, so the text is never null, outlives the call and must not be
     freed. Two constants with the same value would not compile here, as case labels must differ. */
  switch (code) {
    case RTS_OK:
      return "done";
    case RTS_OK_NOTHING_TO_DO:
      return "nothing to do";
    case RTS_OK_ALREADY_INITIALIZED:
      return "already started";
    case RTS_NOTIFY_HANDLED:
      return "handled";
    case RTS_ERR_NOT_INITIALIZED:
      return "failed: the service is not started";
    case RTS_ERR_NOT_SUPPORTED:
      return "failed: not supported";
    case RTS_ERR_CANNOT_START:
      return "failed: the service cannot start";
    case RTS_ERR_BAD_ARGUMENT:
      return "failed: a bad argument";
    case RTS_ERR_CACHE_FILE_OPEN:
      return "failed: the cache file cannot be opened";
    case RTS_ERR_CACHE_FILE_DECRYPT:
      return "failed: the cache file does not decrypt or is damaged";
    case RTS_ERR_CREATE_OR_WRITE:
      return "failed: a record or a file cannot be created or written";
    case RTS_ERR_UNAVAILABLE:
      return "failed: switched off by the settings";
    case RTS_ERR_SNAPSHOT_MISMATCH:
      return "failed: the cache file was made under other settings";
    case RTS_ERR_REMOVE_PATH:
      return "failed: the record cannot be removed";
    case RTS_ERR_CRC_INSERT:
      return "failed: the CRC index refused an entry";
    case RTS_ERR_CRC_PURGE:
      return "failed: the CRC purge failed";
    case RTS_ERR_CRC_NO_KEY:
      return "failed: no CRC key";
    case RTS_ERR_NO_MEMORY:
      return "failed: out of memory";
    default:
      /* A code without its own case is still judged by its sign: 0x20ff0002 gives "done",
         0xe0ff0003 gives "failed". */
      return RTS_SUCCEEDED(code) ? "done" : "failed";
  }
}

#endif
