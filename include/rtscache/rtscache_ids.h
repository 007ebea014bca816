/* The numbers a host speaks to the plug-in with: the module's identity, the functions
 * of its service object, notifications, host events and commands, and the IDs of the
 * configuration values it reads. */
#ifndef RTSCACHE_IDS_H
#define RTSCACHE_IDS_H

#include "rtscache/rtscache_base.h"

/* The module and the interface of its service object (Plugin_Interface_QueryInterface). */
#define RTS_MODULE_ID 30004u
#define RTS_INTERFACE_ID 300041u

/* Functions of the service object: Plugin_Interface_CallFunc(service, id, request, reply). */
#define RTS_FN_DUMP 0u                      /* the diagnostic dump into the dump folder */
#define RTS_FN_SET_BUCKET_COUNT 1u          /* request: uint32_t* */
#define RTS_FN_SET_BUCKET_DEPTH 2u          /* request: uint32_t* */
#define RTS_FN_REMOVE_PATH 5u               /* request: NUL-terminated UTF-16 path */
#define RTS_FN_ADD_CRC_ENTRIES 6u           /* request: _tarn_rts_cachenode* */
#define RTS_FN_SET_FILE_COPY_EXPIRE_TIME 7u /* request: uint32_t* (ms) */
#define RTS_FN_SCAN_DECISION 8u             /* request: RTS_FileRequest*, reply: _tarn_rts_cachenode* */
#define RTS_FN_RECORD_SCAN_RESULT 9u        /* request: RTS_FileRequest*, reply: _tarn_rts_cachenode* */
#define RTS_FN_FILE_COPY_LOOKUP 10u         /* request: RTS_FileRequest*, reply: _tarn_rts_cachenode* */
#define RTS_FN_RECORD_FILE_COPY_RESULT 11u  /* request: RTS_FileRequest*, reply: _tarn_rts_cachenode* */
#define RTS_FN_SET_DUMP_FOLDER 12u          /* request: NUL-terminated UTF-16 folder */
#define RTS_FN_RAVAGE_STATE 13u             /* request: _tarn_rts_cachenode* */
#define RTS_FN_RAVAGE_ADD 14u
#define RTS_FN_RAVAGE_ZERO 15u
#define RTS_FN_HOST_EVENT 24101u     /* request: RTS_EventRecord* */
#define RTS_FN_HOST_EVENT_ALT 24103u /* handled as RTS_FN_HOST_EVENT */

/* Notifications (Plugin_Interface_OnNotify). */
#define RTS_NOTIFY_STOP 4104u    /* saves the cache file */
#define RTS_NOTIFY_STARTED 4106u /* arms the host events */
#define RTS_NOTIFY_IDLE 4107u
#define RTS_NOTIFY_ENTRY_LIST 4108u
#define RTS_NOTIFY_MODULE_INFO 4109u
#define RTS_NOTIFY_NOTHING 4116u
#define RTS_NOTIFY_SHUTDOWN 4117u /* saves the cache file */

/* Host events (the uiEventID of RTS_EventRecord) and the dump command. */
#define RTS_EVENT_PURGE 0x5002d000u
#define RTS_EVENT_CRC_DIFFERENCE 0x5002d001u
#define RTS_EVENT_PATTERN_UPDATE 0x5002d002u
#define RTS_EVENT_CONFIG_CHANGE 0x40016002u
#define RTS_COMMAND_DUMP 0x22d00001u

/* Configuration values the plug-in reads from the host's configuration service. */
#define RTS_CFG_FILE_COPY_CACHE_ENABLE 47251457u
#define RTS_CFG_CACHE_SERIALIZE_ENABLE 47251458u
#define RTS_CFG_THRESHOLD_MODE_ENABLE 47251459u
#define RTS_CFG_VIRUS_SCAN_THRESHOLDS 47316993u
#define RTS_CFG_WRITE_EXCEPTION_TIME_COUNT 47644673u
#define RTS_CFG_WRITE_EXCEPTION_THRESHOLD 47644674u
#define RTS_CFG_WRITE_EXCEPTION_TIME_RESET 47644675u
#define RTS_CFG_CACHE_ENTRY_DEEP 47644676u

#endif
