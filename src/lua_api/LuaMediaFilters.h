#pragma once

#include "core/Record.h"

namespace brindle::api {

// `Lib.Media.Filters`: the filters of display objects and bitmaps.
RecordPtr mediaFiltersTable();

}  // namespace brindle::api
