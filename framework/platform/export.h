// Export macro of the plug-in module: only what carries RTS_EXPORT leaves the library.
#pragma once

#if defined(_WIN32)
#if defined(RTSCACHE_BUILD)
#define RTS_EXPORT __declspec(dllexport)
#else
#define RTS_EXPORT
#endif
#else
#define RTS_EXPORT __attribute__((visibility("default")))
#endif
