// The abstract classes' destructors are pure but still run when a derived object dies.
#include "pluggable/crcindex/db_interfaces.h"

DbValue::~DbValue() = default;
DbLayer::~DbLayer() = default;
DbStatement::~DbStatement() = default;
DbRecordSet::~DbRecordSet() = default;
DbRecord::~DbRecord() = default;
