#include "lua_api/LuaStage.h"

#include "core/ClassBuilder.h"
#include "platform/display/window/Lib.h"

namespace brindle::api {

// Null until it is set from outside; while it is null, addChild treats every child as an ordinary
// one.
const ClassInfo* LuaStage::view3DClass = nullptr;

namespace {

// Writing a read-only property by name leaves the stage as it is.
void ignore(LuaStage&, const Value&) {}

}  // namespace

const ClassInfo& LuaStage::staticClassInfo() {
  // Frame rate and colour can be written as properties or through their set_ methods. Both ways
  // end in the same setter, so the range check and the colour mask can't be bypassed by choosing
  // the other form.
  static const ClassInfo info = ClassBuilder<LuaStage>("LuaStage")
      .base<display::DisplayObjectContainer>()
      .constructor<>()
      .property("stageWidth", &LuaStage::get_stageWidth, ignore)
      .property("stageHeight", &LuaStage::get_stageHeight, ignore)
      .property("frameRate", &LuaStage::get_frameRate,
                [](LuaStage& s, const Value& v) { s.set_frameRate(Conv<double>::from(v)); })
      .property("color", &LuaStage::get_color,
                [](LuaStage& s, const Value& v) { s.set_color(Conv<int64_t>::from(v)); })
      .property("softKeyboardRect", &LuaStage::get_softKeyboardRect, ignore)
      .property("stage3Ds", &LuaStage::get_stage3Ds, ignore)
      .property("stageVideos", &LuaStage::get_stageVideos, ignore)
      // The wrapper is the top of what scripts see: above it there is nothing.
      .property("parent", [](LuaStage&) { return Value(); })
      .method("get_stageWidth", &LuaStage::get_stageWidth)
      .method("get_stageHeight", &LuaStage::get_stageHeight)
      .method("get_frameRate", &LuaStage::get_frameRate)
      .method("set_frameRate", &LuaStage::set_frameRate)
      .method("get_color", &LuaStage::get_color)
      .method("set_color", &LuaStage::set_color)
      .method("get_softKeyboardRect", &LuaStage::get_softKeyboardRect)
      .method("get_stage3Ds", &LuaStage::get_stage3Ds)
      .method("get_stageVideos", &LuaStage::get_stageVideos)
      .method("getOrientation", &LuaStage::getOrientation)
      .method("addChild", &LuaStage::addChild)
      .method("addEventListener", &LuaStage::addEventListener)
      .method("removeEventListener", &LuaStage::removeEventListener)
      .method("dispatchEvent", &LuaStage::dispatchEvent)
      .build();
  return info;
}

LuaStage::LuaStage() { name = "LuaStage"; }

// The stage itself, never through another object that a script might have moved.
display::StagePtr LuaStage::realStage() { return display::Lib::stage(); }

void LuaStage::setStage(const display::StagePtr& stage) {
  // shared_from_this needs the wrapper to be owned by a shared_ptr already, so it can't be put on
  // a stage from its own constructor.
  auto self = std::static_pointer_cast<DisplayObject>(shared_from_this());
  if (stage) {
    stage->setScriptStandIn(self);
  } else if (auto old = this->stage(); old && old->scriptStandIn() == self) {
    old->setScriptStandIn(nullptr);
  }
  DisplayObjectContainer::setStage(stage);
}

// These getters use the stage without a null test, so they may be called only while the display
// library has one.
int LuaStage::get_stageWidth() const { return realStage()->stageWidth; }
int LuaStage::get_stageHeight() const { return realStage()->stageHeight; }
double LuaStage::get_frameRate() const { return realStage()->frameRate; }

double LuaStage::set_frameRate(double rate) {
  // Written as a negated range so that NaN is refused too, since its comparisons are false. Both
  // ends are allowed: 12 and 1000 pass, 11.9 throws.
  if (!(rate >= 12 && rate <= 1000)) throw Error("Frame rate must be in 12...1000 range");
  realStage()->setFrameRate(rate);
  // Read back from the stage, so the caller gets the rate in force and not merely its own
  // argument.
  return realStage()->frameRate;
}

int64_t LuaStage::get_color() const { return realStage()->color; }

int64_t LuaStage::set_color(int64_t color) {
  // Keeps the low 24 bits: 0xFF112233 is stored as 0x112233, and -1 as 0xFFFFFF.
  realStage()->color = color & 0xFFFFFF;
  return realStage()->color;
}

Value LuaStage::get_softKeyboardRect() const { return realStage()->softKeyboardRect; }
Value LuaStage::get_stage3Ds() const { return realStage()->stage3Ds; }
Value LuaStage::get_stageVideos() const { return realStage()->stageVideos; }
Value LuaStage::getOrientation() const { return display::Lib::getOrientation(); }

display::DisplayObjectPtr LuaStage::addChild(const display::DisplayObjectPtr& child) {
  // A 3D view becomes a child of the real stage and so isn't among this container's children; code
  // that clears the container has to deal with such views separately. A null child skips this test
  // and is left to the base class.
  if (child && view3DClass && child->classInfo().isSubclassOf(*view3DClass)) {
    return realStage()->addChild(child);
  }
  return DisplayObjectContainer::addChild(child);
}

void LuaStage::addEventListener(const std::string& type, FunctionPtr listener, bool useCapture,
                                int priority, bool useWeakReference) {
  realStage()->addEventListener(type, std::move(listener), useCapture, priority, useWeakReference);
}

bool LuaStage::dispatchEvent(const display::EventPtr& event) {
  return realStage()->dispatchEvent(event);
}

void LuaStage::removeEventListener(const std::string& type, const FunctionPtr& listener,
                                   bool useCapture) {
  // Has to go to the stage as well, because addEventListener registered the listener there and
  // this container holds none of its own.
  realStage()->removeEventListener(type, listener, useCapture);
}

}  // namespace brindle::api
