/* The host's logging library. */
#ifndef TARN_LOG_H
#define TARN_LOG_H

#include "tarn/tarn_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Null when logging is not available. */
TARN_API void* Log_GetDefaultHandle(void);
/* Configured level of a module; 0 means off. */
TARN_API uint32_t Log_GetLogLevel(void* h, const char16_t* module);
/* text is UTF-16, not terminated, null when empty; bytes is its length in bytes. */
TARN_API int32_t Log_Flush(void* h, const char16_t* module, uint32_t level, const char16_t* file, uint32_t line,
                           const char16_t* text, uint32_t bytes);

#ifdef __cplusplus
}
#endif

#endif
