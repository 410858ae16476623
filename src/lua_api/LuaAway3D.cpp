/*
 * Builds the table of 3D engine classes that scripts reach as `Lib.Away3D`, and connects the
 * engine to project files and to the script world's teardown. `getDeclaration` serves the table,
 * whose leaves are entries made from the engine's class descriptions. The two cast functions sit
 * in that table and turn a project path into image data before the engine's own `Cast` sees it.
 * `install` is separate from the table: it sets process-wide hooks, and `LibModules::install`
 * calls it with those of the other modules.
 */
#include "lua_api/LuaAway3D.h"

#include "core/ClassBuilder.h"
#include "core/LazyRecord.h"
#include "host/DefaultLuaVars.h"
#include "host/LuaManager.h"
#include "lua_api/LuaStage.h"
#include "lua_api/LuaView3D.h"
#include "lua_api/ModuleEntries.h"
#include "platform/display/drawing/BitmapData.h"
#include "platform/display/media/ByteArray.h"
#include "platform/engine3d/AnimatorEvent.h"
#include "platform/engine3d/Anisotropy.h"
#include "platform/engine3d/Asset3DEvent.h"
#include "platform/engine3d/AssetLoaderContext.h"
#include "platform/engine3d/AwayFPS.h"
#include "platform/engine3d/BackgroundImageRenderer.h"
#include "platform/engine3d/BitmapCubeTexture.h"
#include "platform/engine3d/BitmapFont.h"
#include "platform/engine3d/BitmapTexture.h"
#include "platform/engine3d/Camera3D.h"
#include "platform/engine3d/Cast.h"
#include "platform/engine3d/ColorMaterial.h"
#include "platform/engine3d/ConeGeometry.h"
#include "platform/engine3d/CubeGeometry.h"
#include "platform/engine3d/CylinderGeometry.h"
#include "platform/engine3d/DirectionalLight.h"
#include "platform/engine3d/EntityCollector.h"
#include "platform/engine3d/EntityListItem.h"
#include "platform/engine3d/EnvMapMethod.h"
#include "platform/engine3d/HAlign.h"
#include "platform/engine3d/HoverController.h"
#include "platform/engine3d/LightProbe.h"
#include "platform/engine3d/Loader3D.h"
#include "platform/engine3d/LoaderEvent.h"
#include "platform/engine3d/LookAtController.h"
#include "platform/engine3d/Mesh.h"
#include "platform/engine3d/Mouse3DManager.h"
#include "platform/engine3d/MouseEvent3D.h"
#include "platform/engine3d/Object3DEvent.h"
#include "platform/engine3d/ParticleAnimationSet.h"
#include "platform/engine3d/ParticleAnimator.h"
#include "platform/engine3d/ParticleBillboardNode.h"
#include "platform/engine3d/ParticleColorNode.h"
#include "platform/engine3d/ParticleGeometryHelper.h"
#include "platform/engine3d/ParticleGeometryTransform.h"
#include "platform/engine3d/ParticlePropertiesMode.h"
#include "platform/engine3d/ParticleScaleNode.h"
#include "platform/engine3d/ParticleVelocityNode.h"
#include "platform/engine3d/PerspectiveLens.h"
#include "platform/engine3d/PickingCollisionVO.h"
#include "platform/engine3d/PlaneGeometry.h"
#include "platform/engine3d/PointLight.h"
#include "platform/engine3d/RaycastPicker.h"
#include "platform/engine3d/RenderableListItem.h"
#include "platform/engine3d/RenderableMergeSort.h"
#include "platform/engine3d/Scene3D.h"
#include "platform/engine3d/ShaderPicker.h"
#include "platform/engine3d/SkyBox.h"
#include "platform/engine3d/SphereGeometry.h"
#include "platform/engine3d/StaticLightPicker.h"
#include "platform/engine3d/TextField3D.h"
#include "platform/engine3d/TextureMaterial.h"
#include "platform/engine3d/TextureMultiPassMaterial.h"
#include "platform/engine3d/TorusGeometry.h"
#include "platform/engine3d/Touch3DManager.h"
#include "platform/engine3d/VAlign.h"

namespace brindle::api {

namespace {

using namespace engine3d;

// Shorthand for a class that needs no function of its own in its entry. C must offer
// `staticClassInfo`; a class that has to be made in a special way calls `classEntry` directly, as
// View3D does.
template <class C>
RecordPtr entry() {
  return classEntry(C::staticClassInfo());
}

// A string source is a project path: its content, decoded by the framework, is the source.
Value imageSource(const Value& source) {
  // Anything but a string goes through untouched, so a bitmap or a class reaches `Cast` just as
  // the script passed it.
  if (!source.isString()) return source;
  Value content = hlua::DefaultLuaVars::getPathContent(source);
  // Content may arrive as bytes or as a string. Bytes win; a string is copied byte for byte into a
  // new buffer, so a string of three bytes gives a vector of three elements and no text conversion
  // takes place.
  BytesPtr bytes = content.bytes();
  if (!bytes && content.isString()) bytes = std::make_shared<Bytes>(std::vector<uint8_t>(content.str().begin(), content.str().end()));
  // With neither bytes nor a string the array is empty rather than null, so `fromBytes` is still
  // called and decides what comes of it. The conditional yields a new vector, so the array doesn't
  // share the content's buffer.
  auto array = std::make_shared<display::ByteArray>(bytes ? bytes->data() : std::vector<uint8_t>{});
  return display::BitmapData::fromBytes(array);
}

// Kept apart from the main table because `LazyRecord` is given the function itself, not a finished
// record. View3D passes its own function, which drops whatever arguments it receives and calls
// `LuaView3D::make` with an empty list.
RecordPtr containersTable() {
  return Record::make({
      {"View3D", classEntry(LuaView3D::staticClassInfo(),
                            makeFunction([](Args) -> Value { return LuaView3D::make({}); }))},
      {"ObjectContainer3D", entry<ObjectContainer3D>()},
      {"Scene3D", entry<Scene3D>()},
  });
}

// Maps each constant's name to the string scripts get for it, so `ANIMATION_NODE` reads as
// "animationNode" and `SKYBOX` as "skybox". Neither is derived from the other, so a new constant
// needs both spelled out.
RecordPtr asset3DType() {
  return constants({
      {"ANIMATION_NODE", "animationNode"}, {"ANIMATION_SET", "animationSet"},
      {"ANIMATION_STATE", "animationState"}, {"ANIMATOR", "animator"}, {"CAMERA", "camera"},
      {"CONTAINER", "container"}, {"EFFECTS_METHOD", "effectsMethod"}, {"ENTITY", "entity"},
      {"GEOMETRY", "geometry"}, {"LIGHT", "light"}, {"LIGHT_PICKER", "lightPicker"},
      {"MATERIAL", "material"}, {"MESH", "mesh"}, {"SEGMENT_SET", "segmentSet"},
      {"SHADOW_MAP_METHOD", "shadowMapMethod"}, {"SKELETON", "skeleton"},
      {"SKELETON_POSE", "skeletonPose"}, {"SKYBOX", "skybox"}, {"STATE_TRANSITION", "stateTransition"},
      {"TEXTURE", "texture"}, {"TEXTURE_PROJECTOR", "textureProjector"},
  });
}

// Nested records form the path a script writes: the entry for `EnvMapMethod` is found under
// Materials, then Methods. Every key is therefore part of the script interface, and renaming or
// moving one breaks the scripts that use it. The key need not match the C++ class: `TextField`
// under Text stands for `TextField3D`.
RecordPtr away3DTable() {
  // Leaves come in several forms. `entry` serves ordinary classes, `eventEntry` event classes and
  // `staticEntry` the particle geometry helper, while Anisotropy, ParticlePropertiesMode, HAlign
  // and VAlign are given as bare class descriptions. Under Utils, `Cast` is a record instead: its
  // two functions go through this class so that paths are loaded first, and `_` holds the engine's
  // own class.
  return Record::make({
      {"Containers", LazyRecord::make(containersTable)},
      {"Cameras", Record::make({{"Camera3D", entry<Camera3D>()},
                                {"Lenses", Record::make({{"PerspectiveLens", entry<PerspectiveLens>()}})}})},
      {"Entities", Record::make({{"Mesh", entry<Mesh>()}})},
      {"Primitives", Record::make({
                         {"SkyBox", entry<SkyBox>()},
                         {"CubeGeometry", entry<CubeGeometry>()},
                         {"SphereGeometry", entry<SphereGeometry>()},
                         {"PlaneGeometry", entry<PlaneGeometry>()},
                         {"TorusGeometry", entry<TorusGeometry>()},
                         {"CylinderGeometry", entry<CylinderGeometry>()},
                         {"ConeGeometry", entry<ConeGeometry>()},
                     })},
      {"Materials", Record::make({
                        {"ColorMaterial", entry<ColorMaterial>()},
                        {"TextureMaterial", entry<TextureMaterial>()},
                        {"TextureMultiPassMaterial", entry<TextureMultiPassMaterial>()},
                        {"Methods", Record::make({{"EnvMapMethod", entry<EnvMapMethod>()}})},
                        {"LightPickers", Record::make({{"StaticLightPicker", entry<StaticLightPicker>()}})},
                    })},
      {"Textures", Record::make({{"BitmapTexture", entry<BitmapTexture>()},
                                 {"BitmapCubeTexture", entry<BitmapCubeTexture>()},
                                 {"Anisotropy", &Anisotropy::staticClassInfo()}})},
      {"Lights", Record::make({{"PointLight", entry<PointLight>()},
                               {"DirectionalLight", entry<DirectionalLight>()},
                               {"LightProbe", entry<LightProbe>()}})},
      {"Controllers", Record::make({{"LookAtController", entry<LookAtController>()},
                                    {"HoverController", entry<HoverController>()}})},
      {"Animators", Record::make({
                        {"ParticleAnimationSet", entry<ParticleAnimationSet>()},
                        {"ParticleAnimator", entry<ParticleAnimator>()},
                        {"Nodes", Record::make({{"ParticleBillboardNode", entry<ParticleBillboardNode>()},
                                                {"ParticleVelocityNode", entry<ParticleVelocityNode>()},
                                                {"ParticleScaleNode", entry<ParticleScaleNode>()},
                                                {"ParticleColorNode", entry<ParticleColorNode>()}})},
                        {"Data", Record::make({{"ParticlePropertiesMode", &ParticlePropertiesMode::staticClassInfo()}})},
                    })},
      {"Loaders", Record::make({{"Loader3D", entry<Loader3D>()},
                                {"Misc", Record::make({{"AssetLoaderContext", entry<AssetLoaderContext>()}})}})},
      {"Library", Record::make({{"Assets", Record::make({{"Asset3DType", asset3DType()}})}})},
      {"Events", Record::make({
                     {"AnimatorEvent", eventEntry(AnimatorEvent::staticClassInfo())},
                     {"MouseEvent3D", eventEntry(MouseEvent3D::staticClassInfo())},
                     {"Asset3DEvent", eventEntry(Asset3DEvent::staticClassInfo())},
                     {"Object3DEvent", eventEntry(Object3DEvent::staticClassInfo())},
                     {"LoaderEvent", eventEntry(LoaderEvent::staticClassInfo())},
                 })},
      {"Core", Record::make({
                   {"Traverse", Record::make({{"EntityCollector", entry<EntityCollector>()}})},
                   {"Render", Record::make({{"BackgroundImageRenderer", entry<BackgroundImageRenderer>()}})},
                   {"Sort", Record::make({{"RenderableMergeSort", entry<RenderableMergeSort>()}})},
                   {"Pick", Record::make({{"PickingCollisionVO", entry<PickingCollisionVO>()},
                                          {"ShaderPicker", entry<ShaderPicker>()},
                                          {"RaycastPicker", entry<RaycastPicker>()}})},
                   {"Data", Record::make({{"EntityListItem", entry<EntityListItem>()},
                                          {"RenderableListItem", entry<RenderableListItem>()}})},
                   {"Managers", Record::make({{"Touch3DManager", entry<Touch3DManager>()},
                                              {"Mouse3DManager", entry<Mouse3DManager>()}})},
               })},
      {"Text", Record::make({{"TextField", entry<TextField3D>()},
                             {"BitmapFont", entry<BitmapFont>()},
                             {"HAlign", &HAlign::staticClassInfo()},
                             {"VAlign", &VAlign::staticClassInfo()}})},
      {"Utils", Record::make({{"Cast", Record::make({
                                           {"bitmapData", fn([](const Value& v) { return LuaAway3D::castBitmapData(v); })},
                                           {"bitmapTexture", fn([](const Value& v) { return LuaAway3D::castBitmapTexture(v); })},
                                           {"_", &Cast::staticClassInfo()},
                                       })}})},
      {"Debug", Record::make({{"AwayFPS", entry<AwayFPS>()}})},
      {"Tools", Record::make({{"Helpers", Record::make({
                                              {"Data", entry<ParticleGeometryTransform>()},
                                              {"ParticleGeometryHelper", staticEntry(ParticleGeometryHelper::staticClassInfo())},
                                          })}})},
  });
}

}  // namespace

const ClassInfo& LuaAway3D::staticClassInfo() {
  // A function-local static is built on the first call, safely even when threads race for it, and
  // the reference stays valid afterwards. No members are added to the builder, so the description
  // carries just the name.
  static const ClassInfo info = ClassBuilder<LuaAway3D>("LuaAway3D").build();
  return info;
}

// The table function is a template argument and nothing of the instance is passed in, so no entry
// may depend on which instance asks for it.
RecordPtr LuaAway3D::getDeclaration() { return sharedTable<away3DTable>(); }

// Null gives null at once, without touching files or the engine. Otherwise the source is resolved
// first: a path string becomes a bitmap through `imageSource`, and `Cast` then receives that
// bitmap instead of the string.
Value LuaAway3D::castBitmapData(const Value& source) {
  if (source.isNull()) return {};
  return Cast::bitmapData(imageSource(source));
}

// Resolves its source exactly as `castBitmapData` does, null included, but ends in a texture. A
// change to the way paths are loaded belongs in `imageSource`, where both pick it up.
Value LuaAway3D::castBitmapTexture(const Value& source) {
  if (source.isNull()) return {};
  return Cast::bitmapTexture(imageSource(source));
}

// Each hook is a plain assignment to process-wide state, so a second call sets the same values
// again and adds nothing.
void LuaAway3D::install() {
  // The teardown runs this step after the cameras are released and before the stage videos are.
  hlua::LuaManager::releaseSteps().disposeViews3D = [] { LuaView3D::disposeAll(); };
  // This is the engine's View3D, not the LuaView3D that the Containers table offers. Just its
  // address is stored, so the description has to outlive every use by the stage code.
  LuaStage::view3DClass = &engine3d::View3D::staticClassInfo();
  // Models and their textures are project files.
  Loader3D::reader() = [](const std::string& path) -> BytesPtr {
    // The path turns into a Value here, and the content is looked up at each read, by the same
    // function that `imageSource` uses.
    Value content = hlua::DefaultLuaVars::getPathContent(path);
    // Binary content is returned as the buffer it already is, without a copy.
    if (auto b = content.bytes()) return b;
    // Content held as a string, such as a model in a text format, is copied into bytes so that the
    // loader deals with one type. An empty string gives an empty buffer, not null.
    if (content.isString()) return std::make_shared<Bytes>(std::vector<uint8_t>(content.str().begin(), content.str().end()));
    // Null means that the lookup gave neither bytes nor a string, which keeps such a result apart
    // from an empty file. `imageSource` differs here, since it goes on with an empty array.
    return nullptr;
  };
}

}  // namespace brindle::api
