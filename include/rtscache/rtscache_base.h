/* What every header of the plug-in's boundary needs: fixed-width types, the UTF-16 unit,
 * compile-time layout checks that work in C99, C11 and C++. */
#ifndef RTSCACHE_BASE_H
#define RTSCACHE_BASE_H

#include <stddef.h>
#include <stdint.h>

#include "tarn/tarn_types.h"

/* One UTF-16 code unit: char16_t in C++ and C11, its 16-bit representation in C99. */
#ifdef __cplusplus
typedef char16_t RTS_CHAR16;
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
typedef char16_t RTS_CHAR16;
#else
typedef uint_least16_t RTS_CHAR16;
#endif

#ifdef __cplusplus
#define RTS_STATIC_ASSERT(condition, message) static_assert(condition, message)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define RTS_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#else
#define RTS_STATIC_ASSERT_JOIN2(a, b) a##b
#define RTS_STATIC_ASSERT_JOIN(a, b) RTS_STATIC_ASSERT_JOIN2(a, b)
#ifdef __COUNTER__
#define RTS_STATIC_ASSERT_UNIQUE __COUNTER__
#else
#define RTS_STATIC_ASSERT_UNIQUE __LINE__
#endif
#define RTS_STATIC_ASSERT(condition, message) \
  typedef char RTS_STATIC_ASSERT_JOIN(rts_static_assert_, RTS_STATIC_ASSERT_UNIQUE)[(condition) ? 1 : -1]
#endif

/* An anonymous union member: standard in C11 and C++, an extension compilers take in C99. */
#if !defined(__cplusplus) && defined(__GNUC__)
#define RTS_ANONYMOUS __extension__
#else
#define RTS_ANONYMOUS
#endif

/* The records are those of 64-bit hosts, little-endian. */
RTS_STATIC_ASSERT(sizeof(void*) == 8, "the boundary's records are laid out for 64-bit pointers");

#endif
