/*
 * Builds the clipboard, file, touch and sensor entries that LuaMedia places in its record. Most
 * are plain wrappers; the file table also sets a hook, and therefore has to be the way scripts get
 * at `File`.
 */
#include "lua_api/LuaMediaDesktop.h"

#include "lua_api/ModuleEntries.h"
#include "platform/display/desktop/Clipboard.h"
#include "platform/display/desktop/ClipboardFormats.h"
#include "platform/display/filesystem/File.h"
#include "platform/display/sensors/Accelerometer.h"
#include "platform/display/ui/Multitouch.h"
#include "platform/display/ui/MultitouchInputMode.h"
#include "stdlib/Date.h"

namespace brindle::api {

using namespace display;

RecordPtr mediaClipboardEntry() { return classEntry(Clipboard::staticClassInfo()); }

RecordPtr mediaClipboardFormatsEntry() { return staticEntry(ClipboardFormats::staticClassInfo()); }

// The static's initializer installs the date hook once, on the first call and before `File` is
// handed out. Later calls skip it.
RecordPtr mediaFileSystemTable() {
  // File dates reach scripts as the dates of Lib.Sys.
  static const bool dated = [] {
    // Times arrive in milliseconds and go to Date::fromTime unchanged.
    File::makeDate = [](double ms) { return Value(std::static_pointer_cast<Object>(sys::Date::fromTime(ms))); };
    return true;
  }();
  (void)dated;
  return Record::make({{"File", classEntry(File::staticClassInfo())}});
}

RecordPtr mediaUITable() {
  return Record::make({
      {"Multitouch", &Multitouch::staticClassInfo()},
      {"MultitouchInputMode", &MultitouchInputMode::staticClassInfo()},
  });
}

RecordPtr mediaSensorsTable() {
  return Record::make({{"Accelerometer", classEntry(Accelerometer::staticClassInfo())}});
}

}  // namespace brindle::api
