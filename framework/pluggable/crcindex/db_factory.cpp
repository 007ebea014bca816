#include "pluggable/crcindex/db_factory.h"

#include <new>

#include "pluggable/crcindex/sqlite_db_layer.h"
#include "pluggable/crcindex/sqlite_db_statement.h"
#include "pluggable/crcindex/sqlite_library.h"

// make_shared throws bad_alloc when memory runs out: the factories answer with an
// empty pointer instead, as they do without the library.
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
