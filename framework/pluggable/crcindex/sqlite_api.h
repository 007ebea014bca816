// Our declarations of the part of SQLite's C interface that the database layer calls.
// The library is loaded at run time, so nothing here comes from its headers: the entry
// point table has the layout of SQLite's loadable-extension API table (sqlite3ext.h),
// which SQLite only ever extends at the end, and the constants are the documented ones.
#pragma once

#include <cstddef>
#include <cstdint>

// Opaque handles; only pointers to them are passed around.
struct SqliteConnectionHandle;
struct SqliteStatementHandle;

using SqliteDestructor = void (*)(void*);
using SqliteExecCallback = int (*)(void*, int, char**, char**);

namespace sqliteapi {

constexpr int kOk = 0;
constexpr int kError = 1;
constexpr int kPermission = 3;
constexpr int kBusy = 5;
constexpr int kLocked = 6;
constexpr int kNoMemory = 7;
constexpr int kReadOnly = 8;
constexpr int kIoError = 10;
constexpr int kCorrupt = 11;
constexpr int kFull = 13;
constexpr int kCantOpen = 14;
constexpr int kTooBig = 18;
constexpr int kConstraint = 19;
constexpr int kMisuse = 21;
constexpr int kAuthorization = 23;
constexpr int kNotADatabase = 26;
constexpr int kRow = 100;
constexpr int kDone = 101;

// Column types of sqlite3_column_type.
constexpr int kInteger = 1;
constexpr int kFloat = 2;
constexpr int kText = 3;
constexpr int kBlob = 4;
constexpr int kNull = 5;

// SQLITE_TRANSIENT: SQLite copies the bound value before the bind call returns.
inline SqliteDestructor Transient() { return reinterpret_cast<SqliteDestructor>(static_cast<intptr_t>(-1)); }

}  // namespace sqliteapi

// The leading slots of the API table, up to the last one the layer uses. Slots the
// layer does not use are kept as placeholders so that every entry sits at its place.
struct SqliteApiRoutines {
  void* unused0[2];
  int (*bind_blob)(SqliteStatementHandle*, int, const void*, int, SqliteDestructor);  // 2
  int (*bind_double)(SqliteStatementHandle*, int, double);
  int (*bind_int)(SqliteStatementHandle*, int, int);
  int (*bind_int64)(SqliteStatementHandle*, int, int64_t);
  int (*bind_null)(SqliteStatementHandle*, int);  // 6
  void* unused7[3];
  int (*bind_text)(SqliteStatementHandle*, int, const char*, int, SqliteDestructor);  // 10
  int (*bind_text16)(SqliteStatementHandle*, int, const void*, int, SqliteDestructor);
  void* unused12[3];
  int (*changes)(SqliteConnectionHandle*);  // 15
  int (*close)(SqliteConnectionHandle*);
  void* unused17[2];
  const void* (*column_blob)(SqliteStatementHandle*, int);  // 19
  int (*column_bytes)(SqliteStatementHandle*, int);
  void* unused21[1];
  int (*column_count)(SqliteStatementHandle*);  // 22
  void* unused23[4];
  double (*column_double)(SqliteStatementHandle*, int);  // 27
  int (*column_int)(SqliteStatementHandle*, int);
  int64_t (*column_int64)(SqliteStatementHandle*, int);
  void* unused30[1];
  const void* (*column_name16)(SqliteStatementHandle*, int);  // 31
  void* unused32[4];
  const unsigned char* (*column_text)(SqliteStatementHandle*, int);  // 36
  const void* (*column_text16)(SqliteStatementHandle*, int);
  int (*column_type)(SqliteStatementHandle*, int);
  void* unused39[15];
  const void* (*errmsg16)(SqliteConnectionHandle*);  // 54
  int (*exec)(SqliteConnectionHandle*, const char*, SqliteExecCallback, void*, char**);
  void* unused56[1];
  int (*finalize)(SqliteStatementHandle*);  // 57
  void* unused58[7];
  int64_t (*last_insert_rowid)(SqliteConnectionHandle*);  // 65
  void* unused66[5];
  int (*open16)(const void*, SqliteConnectionHandle**);  // 71
  void* unused72[5];
  int (*reset)(SqliteStatementHandle*);  // 77
  void* unused78[16];
  int (*step)(SqliteStatementHandle*);  // 94
  void* unused95[22];
  int (*prepare16_v2)(SqliteConnectionHandle*, const void*, int, SqliteStatementHandle**, const void**);  // 117
  int (*clear_bindings)(SqliteStatementHandle*);
  void* unused119[33];
  SqliteStatementHandle* (*next_stmt)(SqliteConnectionHandle*, SqliteStatementHandle*);  // 152
  void* unused153[60];
  int (*system_errno)(SqliteConnectionHandle*);  // 213, SQLite 3.12 and later
};

static_assert(sizeof(void*) == sizeof(void (*)()), "function and data pointers share the slot size");
#define RTS_SQLITE_SLOT(member, slot) \
  static_assert(offsetof(SqliteApiRoutines, member) == (slot) * sizeof(void*), "API table slot of " #member)
RTS_SQLITE_SLOT(bind_blob, 2);
RTS_SQLITE_SLOT(bind_double, 3);
RTS_SQLITE_SLOT(bind_int, 4);
RTS_SQLITE_SLOT(bind_int64, 5);
RTS_SQLITE_SLOT(bind_null, 6);
RTS_SQLITE_SLOT(bind_text, 10);
RTS_SQLITE_SLOT(bind_text16, 11);
RTS_SQLITE_SLOT(changes, 15);
RTS_SQLITE_SLOT(close, 16);
RTS_SQLITE_SLOT(column_blob, 19);
RTS_SQLITE_SLOT(column_bytes, 20);
RTS_SQLITE_SLOT(column_count, 22);
RTS_SQLITE_SLOT(column_double, 27);
RTS_SQLITE_SLOT(column_int, 28);
RTS_SQLITE_SLOT(column_int64, 29);
RTS_SQLITE_SLOT(column_name16, 31);
RTS_SQLITE_SLOT(column_text, 36);
RTS_SQLITE_SLOT(column_text16, 37);
RTS_SQLITE_SLOT(column_type, 38);
RTS_SQLITE_SLOT(errmsg16, 54);
RTS_SQLITE_SLOT(exec, 55);
RTS_SQLITE_SLOT(finalize, 57);
RTS_SQLITE_SLOT(last_insert_rowid, 65);
RTS_SQLITE_SLOT(open16, 71);
RTS_SQLITE_SLOT(reset, 77);
RTS_SQLITE_SLOT(step, 94);
RTS_SQLITE_SLOT(prepare16_v2, 117);
RTS_SQLITE_SLOT(clear_bindings, 118);
RTS_SQLITE_SLOT(next_stmt, 152);
RTS_SQLITE_SLOT(system_errno, 213);
#undef RTS_SQLITE_SLOT

// The entry points and a statement to call them on, for the layer's classes.
struct SqliteStatementCall {
  const SqliteApiRoutines* api;
  SqliteStatementHandle* statement;
};
