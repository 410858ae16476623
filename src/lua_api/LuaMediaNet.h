#pragma once

#include "core/Record.h"

namespace brindle::api {

// `Lib.Media.Net`: URL loading (requests, loaders, variables) and media streams.
RecordPtr mediaNetTable();

}  // namespace brindle::api
