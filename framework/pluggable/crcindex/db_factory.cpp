#include "pluggable/crcindex/db_factory.h"

#include <new>

#include "pluggable/crcindex/sqlite_db_layer.h"
#include "pluggable/crcindex/sqlite_db_statement.h"
#include "pluggable/crcindex/sqlite_library.h"

std::shared_ptr<DbLayer> CreateDbLayer() {
  if (!IsSqliteLibraryLoaded()) return nullptr;
  try {
    return std::make_shared<SqliteDbLayer>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

std::shared_ptr<DbStatement> CreateDbStatement() {
  if (!IsSqliteLibraryLoaded()) return nullptr;
  try {
    return std::make_shared<SqliteDbStatement>();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
