#pragma once

#include <memory>

#include "core/Function.h"
#include "core/Object.h"
#include "core/Record.h"

namespace brindle::api {

// Builds `Lib.Away3D`: the 3D engine's classes, by the parts of the engine they belong to.
class LuaAway3D : public Object {
  BRINDLE_OBJECT
 public:
  static RecordPtr getDeclaration();
  // Wires the engine to the host: models and images are read by project path, and the
  // teardown disposes every view that scripts left.
  static void install();
  // `Utils.Cast`: a string source is a project path whose content is decoded as an image.
  static Value castBitmapData(const Value& source);
  static Value castBitmapTexture(const Value& source);
};

}  // namespace brindle::api
