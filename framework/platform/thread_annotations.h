// Clang's thread-safety analysis, as attributes the compiler checks (-Wthread-safety):
// which lock guards which data, which functions need it held. Other compilers see
// nothing. Lock order of the plug-in, everywhere: a stripe lock of one record table,
// then that table's list lock, then the record pool's lock; never locks of two tables
// at once (framework/pluggable/store/table_lock.h says it in detail). The other locks
// (the CRC index's, the thresholds', the history's, the engine information's) are leaf
// locks: nothing else is taken while one is held. No lock is entered again by the
// thread that holds it, as the analysis assumes (platform/lock.h says where a backend
// would allow it).
#pragma once

#if defined(__clang__)
#define RTS_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define RTS_THREAD_ANNOTATION(x)
#endif

#define RTS_CAPABILITY(name) RTS_THREAD_ANNOTATION(capability(name))
#define RTS_SCOPED_CAPABILITY RTS_THREAD_ANNOTATION(scoped_lockable)
#define RTS_GUARDED_BY(lock) RTS_THREAD_ANNOTATION(guarded_by(lock))
#define RTS_PT_GUARDED_BY(lock) RTS_THREAD_ANNOTATION(pt_guarded_by(lock))
#define RTS_ACQUIRED_AFTER(...) RTS_THREAD_ANNOTATION(acquired_after(__VA_ARGS__))
#define RTS_ACQUIRED_BEFORE(...) RTS_THREAD_ANNOTATION(acquired_before(__VA_ARGS__))
#define RTS_REQUIRES(...) RTS_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
#define RTS_EXCLUDES(...) RTS_THREAD_ANNOTATION(locks_excluded(__VA_ARGS__))
#define RTS_ACQUIRE(...) RTS_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define RTS_RELEASE(...) RTS_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
#define RTS_RETURN_CAPABILITY(x) RTS_THREAD_ANNOTATION(lock_returned(x))
// For the few functions whose locking the analysis cannot follow (locks chosen at run
// time by a hash); each use says why.
#define RTS_NO_THREAD_SAFETY_ANALYSIS RTS_THREAD_ANNOTATION(no_thread_safety_analysis)
