#pragma once

#include "core/Record.h"

// The desktop entries of `Lib.Media`: the clipboard, files, touch input and sensors.
namespace brindle::api {

RecordPtr mediaClipboardEntry();
RecordPtr mediaClipboardFormatsEntry();
RecordPtr mediaFileSystemTable();
RecordPtr mediaUITable();
RecordPtr mediaSensorsTable();

}  // namespace brindle::api
