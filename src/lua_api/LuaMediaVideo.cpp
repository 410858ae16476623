#include "lua_api/LuaMediaVideo.h"

#include "host/LuaManager.h"
#include "lua_api/ModuleEntries.h"
#include "platform/display/video/Camera.h"
#include "platform/display/video/NetConnection.h"
#include "platform/display/video/NetStream.h"
#include "platform/display/video/StageVideo.h"
#include "platform/display/video/Video.h"
#include "platform/display/window/Lib.h"

namespace brindle::api {

using namespace display;

Record::Field LuaMediaVideo::video() { return {"Video", classEntry(Video::staticClassInfo())}; }

Record::Field LuaMediaVideo::stageVideo() { return {"StageVideo", &StageVideo::staticClassInfo()}; }

Record::Field LuaMediaVideo::netConnection() {
  return {"NetConnection", classEntry(NetConnection::staticClassInfo())};
}

Record::Field LuaMediaVideo::netStream() { return {"NetStream", classEntry(NetStream::staticClassInfo())}; }

RecordPtr LuaMediaVideo::camera() { return staticEntry(Camera::staticClassInfo()); }

void LuaMediaVideo::installReleaseSteps() {
  auto& steps = hlua::LuaManager::releaseSteps();
  steps.releaseCameras = [] { Camera::releaseAll(); };
  // The stage's video planes let go of their sources, and the streams of the ended scripts
  // stop decoding and sounding (a stream held by the stage would otherwise play on).
  steps.releaseStageVideos = [] {
    StageVideo::releaseAll(*Lib::stage());
    NetStream::closeAll();
  };
}

}  // namespace brindle::api
