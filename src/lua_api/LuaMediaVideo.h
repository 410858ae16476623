#pragma once

#include "core/Record.h"

namespace brindle::api {

// The video and camera entries of `Lib.Media`: `Display.Video`, `Display.StageVideo`,
// `Net.NetConnection`, `Net.NetStream` and `Camera`, and the teardown's release of stage
// videos, streams and cameras.
class LuaMediaVideo {
 public:
  static Record::Field video();
  static Record::Field stageVideo();
  static Record::Field netConnection();
  static Record::Field netStream();
  static RecordPtr camera();
  // Fills the teardown's steps for cameras and stage videos.
  static void installReleaseSteps();
};

}  // namespace brindle::api
