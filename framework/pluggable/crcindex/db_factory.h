// The database layer's factories: empty pointers while the SQLite library is not loaded
// or when memory runs out.
#pragma once

#include <memory>

#include "pluggable/crcindex/db_interfaces.h"

// A closed connection.
std::shared_ptr<DbLayer> CreateDbLayer();
std::shared_ptr<DbStatement> CreateDbStatement();
