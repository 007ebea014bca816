// The interface every host-facing service object offers (ICommonPluginInterface,
// declared with the plug-in's other exported classes in the public header).
#pragma once

#include "pluggable/plugin_identity.h"
#include "rtscache/rtscache_classes.hpp"
