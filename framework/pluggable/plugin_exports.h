// The module's exported C entry points, declared with the boundary.
#pragma once

#include "pluggable/plugin_identity.h"
#include "rtscache/rtscache_exports.h"
