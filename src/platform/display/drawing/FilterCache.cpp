#include "platform/display/drawing/FilterCache.h"

// The cache is all in its header; this file keeps the class's file pair.
