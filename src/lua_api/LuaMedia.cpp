/*
 * Builds `Lib.Media` for one script instance: a record of tables that expose display, event,
 * geometry, text, timer, 3D and system classes to Lua. Tables that depend on no instance go
 * through sharedTable, while text, utils and audio are built around weak links to the manager or
 * the instance. Two tables also keep books for the host: the font functions count which instances
 * use a font, and the timer constructor ties new timers to the instance's list of running ones.
 * getDeclaration is the entry point and wraps the larger tables in LazyRecord.
 */
#include "lua_api/LuaMedia.h"
#include "lua_api/LuaMediaNet.h"
#include "platform/display/net/URLRequest.h"

#include <spawn.h>
#include <sys/wait.h>

#include <cctype>
#include <thread>

#include "core/ArrayIndex.h"
#include "core/ClassBuilder.h"
#include "core/LazyRecord.h"
#include "core/Trace.h"
#include "host/InstanceRecord.h"
#include "host/LuaManager.h"
#include "lua_api/LuaMediaAudio.h"
#include "lua_api/LuaMediaDesktop.h"
#include "lua_api/LuaMediaFilters.h"
#include "lua_api/LuaMediaVideo.h"
#include "lua_api/ModuleEntries.h"
#include "platform/display/displaylist/DisplayEnums.h"
#include "platform/display/displaylist/DisplayObjectContainer.h"
#include "platform/display/displaylist/Shape.h"
#include "platform/display/displaylist/Sprite.h"
#include "platform/display/drawing/Bitmap.h"
#include "platform/display/drawing/BitmapData.h"
#include "platform/display/events/AccelerometerEvent.h"
#include "platform/display/events/AsyncErrorEvent.h"
#include "platform/display/geom/ColorTransform.h"
#include "platform/display/media/ByteArray.h"
#include "platform/display/window/Capabilities.h"

#include "platform/display/drawing/GraphicsBitmapFill.h"
#include "platform/display/drawing/GraphicsEndFill.h"
#include "platform/display/drawing/GraphicsGradientFill.h"
#include "platform/display/drawing/GraphicsPath.h"
#include "platform/display/drawing/GraphicsSolidFill.h"
#include "platform/display/drawing/GraphicsStroke.h"
#include "platform/display/drawing/Tilesheet.h"
#include "platform/display/display3D/AGALMiniAssembler.h"
#include "platform/display/display3D/Display3DEnums.h"
#include "platform/display/display3D/GLSLFragmentShader.h"
#include "platform/display/display3D/GLSLProgram.h"
#include "platform/display/display3D/GLSLVertexShader.h"
#include "platform/display/events/ErrorEvent.h"
#include "platform/display/events/Events.h"
#include "platform/display/events/HTTPStatusEvent.h"
#include "platform/display/events/IOErrorEvent.h"
#include "platform/display/events/KeyboardEvent.h"
#include "platform/display/events/NetStatusEvent.h"
#include "platform/display/events/ProgressEvent.h"
#include "platform/display/events/SoftKeyboardEvent.h"
#include "platform/display/events/StageVideoEvent.h"
#include "platform/display/events/TextEvent.h"
#include "platform/display/events/TouchEvent.h"
#include "platform/display/geom/Matrix.h"
#include "platform/display/geom/Matrix3D.h"
#include "platform/display/geom/Point.h"
#include "platform/display/geom/Rectangle.h"
#include "platform/display/geom/Transform.h"
#include "platform/display/geom/Vector3D.h"
#include "platform/display/media/Loader.h"
#include "platform/display/text/Font.h"
#include "platform/display/text/TextEnums.h"
#include "platform/display/text/TextField.h"
#include "platform/display/text/TextFormat.h"
#include "platform/display/window/FPS.h"
#include "platform/display/window/System.h"
#include "platform/display/window/Timer.h"
#include "platform/display/window/UtilsEnums.h"

extern char** environ;

namespace brindle::api {

namespace {

using namespace display;
using IR = hlua::InstanceRecord;
constexpr const char* kTraceClass = "LuaMedia";

// `exit` and `restart` go through the same host callback and differ in its second argument:
// `exit(3)` calls it with (3, false), `restart()` with (0, true). Without a callback both do
// nothing.
RecordPtr systemTable(const FunctionPtr& exitFunction) {
  return Record::make({
      {"exit", fn([exitFunction](const Value& code) {
         if (exitFunction) (*exitFunction)(code, false);
       })},
      {"restart", fn([exitFunction](Args) {
         // Taking Args lets a script pass whatever it likes to `restart`; the values are ignored
         // and the code is 0.
         if (exitFunction) (*exitFunction)(0, true);
       })},
      {"gc", fn([] {
         // A standard exception from the collection is traced and goes no further, so a script
         // that asks for it carries on.
         try {
           System::gc();
         } catch (const std::exception& e) {
           BRINDLE_TRACE(kTraceClass, e.what());
         }
       })},
      {"getURL", fn([](const Value& request, const Value&) {
         // The request may be a plain string or an object with a `url` member, such as a
         // URLRequest. The second parameter is accepted so that two-argument calls work, but it
         // has no effect.
         Value url = request.isString() ? request : getMember(request, "url");
         URLRequest::launchBrowser(url.toString());
       })},
      {"_", &System::staticClassInfo()},
  });
}

// Declared ahead because displayTable names it as a template argument before its definition.
RecordPtr displayEntries();

// The stage is set after the fixed entries because displayEntries, as a template argument of
// sharedTable, takes no parameters and so cannot receive it. The value is null when getDeclaration
// withheld the stage.
RecordPtr displayTable(const Value& stage) {
  auto r = sharedTable<displayEntries>();
  r->set("stage", stage);
  return r;
}

// Classes that scripts construct go through classEntry, which can take extra constants;
// enumerations go in through staticEntry or as bare class info. The nonzero tile flags are single
// bits and can be added: TILE_SCALE with TILE_ROTATION is 1 + 2 = 3, TILE_RGB with TILE_ALPHA is 4
// + 8 = 12. The BitmapDataChannel values combine the same way, RED with BLUE giving 5. The two
// LuaMediaVideo calls return complete fields, so their names are set there and not here.
RecordPtr displayEntries() {
  return Record::make({
      {"Sprite", classEntry(Sprite::staticClassInfo())},
      {"Shape", classEntry(Shape::staticClassInfo())},
      {"Bitmap", classEntry(Bitmap::staticClassInfo())},
      {"Loader", classEntry(Loader::staticClassInfo())},
      {"FPS", classEntry(FPS::staticClassInfo())},
      {"GraphicsPath", classEntry(GraphicsPath::staticClassInfo())},
      {"GraphicsStroke", classEntry(GraphicsStroke::staticClassInfo())},
      {"GraphicsSolidFill", classEntry(GraphicsSolidFill::staticClassInfo())},
      {"GraphicsEndFill", classEntry(GraphicsEndFill::staticClassInfo())},
      {"GraphicsBitmapFill", classEntry(GraphicsBitmapFill::staticClassInfo())},
      {"GraphicsGradientFill", classEntry(GraphicsGradientFill::staticClassInfo())},
      {"BitmapData", classEntry(BitmapData::staticClassInfo(), {{"PNG", "png"}, {"JPG", "jpg"}})},
      {"Tilesheet", classEntry(Tilesheet::staticClassInfo(),
                               {{"TILE_BLEND_NORMAL", 0}, {"TILE_SCALE", 1}, {"TILE_ROTATION", 2},
                                {"TILE_RGB", 4}, {"TILE_ALPHA", 8}, {"TILE_TRANS_2x2", 16},
                                {"TILE_RECT", 32}, {"TILE_ORIGIN", 64}, {"TILE_NO_ID", 128}})},
      {"BlendMode", staticEntry(BlendMode::staticClassInfo())},
      {"LineScaleMode", staticEntry(LineScaleMode::staticClassInfo())},
      {"CapsStyle", staticEntry(CapsStyle::staticClassInfo())},
      {"PixelSnapping", staticEntry(PixelSnapping::staticClassInfo())},
      {"JointStyle", &JointStyle::staticClassInfo()},
      {"GradientType", &GradientType::staticClassInfo()},
      {"SpreadMethod", &SpreadMethod::staticClassInfo()},
      {"InterpolationMethod", &InterpolationMethod::staticClassInfo()},
      {"TriangleCulling", &TriangleCulling::staticClassInfo()},
      {"GraphicsPathCommand", constants({{"NO_OP", 0}, {"MOVE_TO", 1}, {"LINE_TO", 2}, {"CURVE_TO", 3},
                                         {"WIDE_MOVE_TO", 4}, {"WIDE_LINE_TO", 5}, {"CUBIC_CURVE_TO", 6}})},
      {"GraphicsPathWinding", constants({{"NON_ZERO", "nonZero"}, {"EVEN_ODD", "evenOdd"}})},
      {"BitmapDataChannel", constants({{"RED", 1}, {"GREEN", 2}, {"BLUE", 4}, {"ALPHA", 8}})},
      LuaMediaVideo::video(),
      LuaMediaVideo::stageVideo(),
  });
}

// Event classes are wrapped by eventEntry instead of classEntry. StageVideoEvent alone passes
// false as the second argument; the others rely on the default, so a new event should be checked
// against both forms.
RecordPtr eventsTable() {
  return Record::make({
      {"Event", eventEntry(Event::staticClassInfo())},
      {"MouseEvent", eventEntry(MouseEvent::staticClassInfo())},
      {"TouchEvent", eventEntry(TouchEvent::staticClassInfo())},
      {"KeyboardEvent", eventEntry(KeyboardEvent::staticClassInfo())},
      {"FocusEvent", eventEntry(FocusEvent::staticClassInfo())},
      {"TextEvent", eventEntry(TextEvent::staticClassInfo())},
      {"TimerEvent", eventEntry(TimerEvent::staticClassInfo())},
      {"ProgressEvent", eventEntry(ProgressEvent::staticClassInfo())},
      {"SoftKeyboardEvent", eventEntry(SoftKeyboardEvent::staticClassInfo())},
      {"IOErrorEvent", eventEntry(IOErrorEvent::staticClassInfo())},
      {"AsyncErrorEvent", eventEntry(AsyncErrorEvent::staticClassInfo())},
      {"ErrorEvent", eventEntry(ErrorEvent::staticClassInfo())},
      {"HTTPStatusEvent", eventEntry(HTTPStatusEvent::staticClassInfo())},
      {"NetStatusEvent", eventEntry(NetStatusEvent::staticClassInfo())},
      {"AccelerometerEvent", eventEntry(AccelerometerEvent::staticClassInfo())},
      {"StageVideoEvent", eventEntry(StageVideoEvent::staticClassInfo(), false)},
  });
}

RecordPtr geomTable() {
  return Record::make({
      {"Point", classEntry(Point::staticClassInfo())},
      {"Rectangle", classEntry(Rectangle::staticClassInfo())},
      {"Matrix", classEntry(Matrix::staticClassInfo())},
      {"Matrix3D", classEntry(Matrix3D::staticClassInfo())},
      {"Vector3D", classEntry(Vector3D::staticClassInfo())},
      {"ColorTransform", classEntry(ColorTransform::staticClassInfo())},
      {"Transform", classEntry(Transform::staticClassInfo())},
      {"Orientation3D", constants({{"AXIS_ANGLE", 0}, {"EULER_ANGLES", 1}, {"QUATERNION", 2}})},
  });
}

// Fonts are registered with the framework for every instance; the manager's registry keeps,
// per font, the instances that registered it, and the font stays until the last lets go.
RecordPtr registryEntry(const std::shared_ptr<hlua::LuaManager>& manager, const Value& font) {
  // Without a manager there is no registry, and the null result reads to both font functions like
  // a font that has no entry.
  return manager ? manager->getRegisteredFont(font) : nullptr;
}

// Wraps font registration in a count of users. If instances A and B register the same font, its
// entry lists [A, B]; when A unregisters, [B] remains and the framework is left alone; when B
// follows, the list is empty, the framework drops the font and the entry goes. Both closures lock
// the manager and the instance anew on each call, so a closure that outlives them finds null
// instead of keeping them alive.
RecordPtr textTable(const std::weak_ptr<hlua::LuaManager>& weakManager, const std::weak_ptr<Record>& weakInstance) {
  const ClassInfo& fontClass = Font::staticClassInfo();
  auto registerFont = fn([weakManager, weakInstance, &fontClass](const Value& font, const Value& bytes) {
    auto manager = weakManager.lock();
    RecordPtr added;
    // `added` is set just when this call creates the entry. A failed call for a font that was
    // listed before therefore leaves that entry, and the instances recorded in it, as they were.
    if (manager && !registryEntry(manager, font)) {
      added = Record::make({{IR::FONT, font}, {IR::LUA_SESSIONS, Array::make()}});
      manager->fonts->push(added);
    }
    // The framework is called even when the font already has an entry; the registry decides who is
    // counted, not whether the data is passed on.
    const Value args[] = {font, bytes};
    try {
      fontClass.callStatic("registerFontData", args);
    } catch (...) {
      if (added) manager->fonts->remove(added);  // data that is no font leaves no entry behind
      throw;
    }
    // The instance is recorded after the framework has accepted the data, so a failed registration
    // counts nobody. The contains check counts an instance once however often it registers, so a
    // single unregister is enough to let go.
    auto instance = weakInstance.lock();
    if (auto entry = registryEntry(manager, font); entry && instance) {
      auto sessions = entry->get(IR::LUA_SESSIONS).array();
      if (sessions && !sessions->contains(instance)) sessions->push(instance);
    }
  });
  auto unregisterFont = fn([weakManager, weakInstance, &fontClass](const Value& font) {
    auto manager = weakManager.lock();
    // A font without an entry skips the counting and goes straight to the framework's unregister
    // call.
    auto entry = registryEntry(manager, font);
    if (entry) {
      auto sessions = entry->get(IR::LUA_SESSIONS).array();
      if (sessions) {
        if (auto instance = weakInstance.lock()) sessions->remove(instance);
        if (!sessions->empty()) return;  // other instances still use it
      }
    }
    const Value args[] = {font};
    fontClass.callStatic("unregisterFontData", args);
    if (entry && manager) manager->fonts->remove(entry);
  });
  return Record::make({
      {"TextField", classEntry(TextField::staticClassInfo())},
      {"TextFormat", classEntry(TextFormat::staticClassInfo())},
      {"Font", classEntry(fontClass, {{"registerFontData", registerFont}, {"unregisterFontData", unregisterFont}})},
      {"AntiAliasType", &AntiAliasType::staticClassInfo()},
      {"TextFieldAutoSize", staticEntry(TextFieldAutoSize::staticClassInfo())},
      {"TextFieldType", staticEntry(TextFieldType::staticClassInfo())},
      {"FontStyle", staticEntry(FontStyle::staticClassInfo())},
      {"FontType", staticEntry(FontType::staticClassInfo())},
      {"TextFormatAlign", staticEntry(TextFormatAlign::staticClassInfo(),
                                      {{"LEFT", "left"}, {"RIGHT", "right"}, {"CENTER", "center"}, {"JUSTIFY", "justify"}})},
      {"SoftKeyboardType", constants({{"DEFAULT", 0}, {"CONTACT", 1}, {"EMAIL", 2}, {"NUMBER", 3},
                                      {"PUNCTUATION", 4}, {"URL", 5}})},
  });
}

// The instance's `timers`: exactly its running timers. Each timer reports its starts and stops
// to this host-side list, which scripts cannot reach; the hook fields only ask it to look
// again, so clearing or calling them by hand changes nothing. A timer's place in the array is
// remembered, so that listing and unlisting cost O(1) however many timers run.
class RunningTimers {
 public:
  explicit RunningTimers(std::weak_ptr<Record> instance) : instance_(std::move(instance)) {}

  // Brings the instance's array in line with one timer's state. Repeating a report of a running
  // timer is harmless: a timer that already has a place is not appended again. When the instance
  // is gone or has no `timers` array, the call does nothing.
  void update(const TimerPtr& timer, bool running) {
    auto instance = instance_.lock();
    auto timers = instance ? instance->get(IR::TIMERS).array() : nullptr;
    if (!timers) return;
    // The address serves as the key. The array's value owns the timer while it is listed, so
    // during that time no other timer can have the same address.
    const Object* key = timer.get();
    if (!running) {
      places_.remove(*timers, key);
    } else if (places_.find(*timers, key) == ArrayIndex::npos) {
      places_.append(*timers, key, Value(std::static_pointer_cast<Object>(timer)));
    }
  }

 private:
  // Weak because the chain would otherwise close: the instance holds the array, the array holds
  // the timers, their hook fields hold this list, and a strong pointer here would lead back to the
  // instance and keep it alive for good.
  std::weak_ptr<Record> instance_;
  // Maps a timer's address to its position in the array. It is handed the array with each call, so
  // listing and unlisting must go through it for the positions to stay right.
  ArrayIndex places_;
};

// Makes one RunningTimers list per table and shares it among the timers constructed through that
// table's `Timer` entry. The closures own the list; there is no other strong owner here.
RecordPtr utilsTable(const std::weak_ptr<Record>& weakInstance) {
  const ClassInfo& timerClass = Timer::staticClassInfo();
  auto list = std::make_shared<RunningTimers>(weakInstance);
  // Reads the timer's own state instead of trusting which hook was called. If a script calls
  // `__onTimerStop` by hand on a running timer, update gets true, finds the timer listed and
  // changes nothing. A value that is not a Timer is ignored.
  auto recheck = fn([list](const Value& t) {
    if (auto timer = t.as<Timer>()) list->update(timer, timer->running());
  });
  // Replaces plain construction: the timer is built by its class with the script's arguments, then
  // tied to the list before the script gets it, so its first start is already reported.
  auto newTimer = makeFunction([list, recheck, &timerClass](Args a) -> Value {
    auto timer = std::static_pointer_cast<Timer>(timerClass.construct(a));
    // The observer holds the list weakly, and once the list is gone a start or stop is reported to
    // nobody. The strong references are in the hook fields below, which a script can clear.
    std::weak_ptr<RunningTimers> weakList = list;
    timer->runningObserver = [weakList](const TimerPtr& t, bool running) {
      if (auto l = weakList.lock()) l->update(t, running);
    };
    timer->__onTimerStart = recheck;
    timer->__onTimerStop = recheck;
    return Value(std::static_pointer_cast<Object>(timer));
  });
  return Record::make({
      {"ByteArray", classEntry(ByteArray::staticClassInfo())},
      {"Timer", classEntry(timerClass, newTimer)},
      {"CompressionAlgorithm", &CompressionAlgorithm::staticClassInfo()},
      {"Endian", constants({{"LITTLE_ENDIAN", "littleEndian"}, {"BIG_ENDIAN", "bigEndian"}})},
  });
}

// Mixes bare class info for the enumerations with constants written out by value. The clear mask
// consists of bits, and ALL is their union: 0x100 + 0x400 + 0x4000 = 0x4500; a new bit would have
// to go into ALL too. The compare modes and triangle faces are plain ordinals and cannot be
// combined. The shader classes sit one level deeper, under `Shaders.GLSL` and `Shaders.AGLSL`.
RecordPtr display3DTable() {
  using namespace display3D;
  return Record::make({
      {"Context3DWrapMode", &Context3DWrapMode::staticClassInfo()},
      {"Context3DTextureFilter", &Context3DTextureFilter::staticClassInfo()},
      {"Context3DProgramType", &Context3DProgramType::staticClassInfo()},
      {"Context3DTextureFormat", &Context3DTextureFormat::staticClassInfo()},
      {"Context3DVertexBufferFormat", &Context3DVertexBufferFormat::staticClassInfo()},
      {"Context3DMipFilter", &Context3DMipFilter::staticClassInfo()},
      {"Context3DTriangleFace", constants({{"BACK", 0}, {"FRONT", 1}, {"FRONT_AND_BACK", 2}, {"NONE", 3}})},
      {"Context3DClearMask", constants({{"DEPTH", 0x100}, {"STENCIL", 0x400}, {"COLOR", 0x4000}, {"ALL", 0x4500}})},
      {"Context3DCompareMode", constants({{"ALWAYS", 0}, {"EQUAL", 1}, {"GREATER", 2}, {"GREATER_EQUAL", 3},
                                          {"LESS", 4}, {"LESS_EQUAL", 5}, {"NEVER", 6}, {"NOT_EQUAL", 7}})},
      {"Context3DBlendFactor",
       constants({{"ZERO", 0}, {"ONE", 1}, {"SOURCE_COLOR", 0x300}, {"ONE_MINUS_SOURCE_COLOR", 0x301},
                  {"SOURCE_ALPHA", 0x302}, {"ONE_MINUS_SOURCE_ALPHA", 0x303}, {"DESTINATION_ALPHA", 0x304},
                  {"ONE_MINUS_DESTINATION_ALPHA", 0x305}, {"DESTINATION_COLOR", 0x306},
                  {"ONE_MINUS_DESTINATION_COLOR", 0x307}})},
      {"Shaders", Record::make({
          {"GLSL", Record::make({{"GLSLProgram", classEntry(GLSLProgram::staticClassInfo())},
                                 {"GLSLVertexShader", classEntry(GLSLVertexShader::staticClassInfo())},
                                 {"GLSLFragmentShader", classEntry(GLSLFragmentShader::staticClassInfo())}})},
          {"AGLSL", Record::make({{"AGALMiniAssembler", classEntry(AGALMiniAssembler::staticClassInfo())}})},
      })},
  });
}

}  // namespace

// Built on the first call and shared by reference from then on; the language guarantees that
// concurrent first calls build a function-local static once.
const ClassInfo& LuaMedia::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<LuaMedia>("LuaMedia").build();
  return info;
}

// Runs per instance. The lambdas given to LazyRecord run later, so they capture what they need by
// value or weakly and must not refer to the parameters, which are gone by then.
RecordPtr LuaMedia::getDeclaration(const std::shared_ptr<hlua::LuaManager>& manager,
                                   const RecordPtr& instance, const FunctionPtr& exitFunction) {
  // The stage is given out when the instance record says it supports one and a manager exists;
  // otherwise `Display.stage` is null. It is read now, so a Display table built later still gets
  // the stage that was current at this call.
  bool supportStage = instance && instance->get(IR::SUPPORT_STAGE).toBool();
  Value stage = supportStage && manager ? manager->currentStage : Value();
  // The instance record holds the Lua state that holds these functions: keep it weakly.
  std::weak_ptr<Record> weakInstance = instance;
  // Weak for the same reason as the instance: a script's font functions must not prolong the
  // manager's life.
  std::weak_ptr<hlua::LuaManager> weakManager = manager;
  // The big tables are built when a script first reads them.
  return Record::make({
      {"Display", LazyRecord::make([stage] { return displayTable(stage); })},
      {"Audio", LazyRecord::make([weakInstance] { return LuaMediaAudio::table(weakInstance); })},
      {"Events", LazyRecord::make([] { return sharedTable<eventsTable>(); })},
      {"Filters", LazyRecord::make([] { return mediaFiltersTable(); })},
      {"Geom", LazyRecord::make([] { return sharedTable<geomTable>(); })},
      {"Text", LazyRecord::make([weakManager, weakInstance] { return textTable(weakManager, weakInstance); })},
      {"Utils", LazyRecord::make([weakInstance] { return utilsTable(weakInstance); })},
      {"Net", LazyRecord::make([] { return mediaNetTable(); })},
      {"System", systemTable(exitFunction)},
      {"Camera", LuaMediaVideo::camera()},
      {"Capabilities", staticEntry(Capabilities::staticClassInfo())},
      {"Display3D", LazyRecord::make([] { return sharedTable<display3DTable>(); })},
      {"CameraPosition", constants({{"UNKNOWN", "unknown"}, {"BACK", "back"}, {"FRONT", "front"}})},
      {"FileSystem", LazyRecord::make([] { return mediaFileSystemTable(); })},
      {"Clipboard", mediaClipboardEntry()},
      {"ClipboardFormats", mediaClipboardFormatsEntry()},
      {"UI", mediaUITable()},
      {"Sensors", mediaSensorsTable()},
  });
}

}  // namespace brindle::api
