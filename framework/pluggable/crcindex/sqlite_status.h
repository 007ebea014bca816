// SQLite's results as the database layer's statuses.
#pragma once

#include "platform/status.h"
#include "pluggable/crcindex/db_status.h"
#include "pluggable/crcindex/sqlite_api.h"

// The kind of a SQLite result code (primary or extended). Where SQLite says only that
// it could not open a file or do its input/output, the OS error it saw, when it has
// one, tells the kind.
platform::StatusCode SqliteResultKind(int result, uint32_t systemError);

// A failed SQLite call: its kind, the layer's code for it, SQLite's message on the
// connection as context, and the OS error SQLite saw (0 without a connection).
// REQUIRES: called right after the failing call, before any other on the connection.
DbStatus SqliteFailure(SqliteConnectionHandle* connection, int result);
// The same without SQLite's message, where the connection's message is not about this
// call or the layer never reported it.
DbStatus SqliteFailureWithoutMessage(SqliteConnectionHandle* connection, int result);
