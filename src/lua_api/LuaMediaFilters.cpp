/*
 * Builds the table of bitmap filter classes and hands it out through sharedTable.
 */
#include "lua_api/LuaMediaFilters.h"

#include "lua_api/ModuleEntries.h"
#include "platform/display/filters/BitmapFilterQuality.h"
#include "platform/display/filters/BlurFilter.h"
#include "platform/display/filters/ColorMatrixFilter.h"
#include "platform/display/filters/DropShadowFilter.h"
#include "platform/display/filters/GlowFilter.h"

namespace brindle::api {

namespace {

// Takes no parameters and captures nothing of an instance, which is what allows it to be a
// template argument of sharedTable. The filters are wrapped for construction; BitmapFilterQuality
// goes in as bare class info.
RecordPtr build() {
  using namespace display;
  return Record::make({
      {"ColorMatrixFilter", classEntry(ColorMatrixFilter::staticClassInfo())},
      {"GlowFilter", classEntry(GlowFilter::staticClassInfo())},
      {"DropShadowFilter", classEntry(DropShadowFilter::staticClassInfo())},
      {"BlurFilter", classEntry(BlurFilter::staticClassInfo())},
      {"BitmapFilterQuality", &BitmapFilterQuality::staticClassInfo()},
  });
}

}  // namespace

RecordPtr mediaFiltersTable() { return sharedTable<build>(); }

}  // namespace brindle::api
