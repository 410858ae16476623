#pragma once

#include <cstdint>

#include "platform/display/video/VideoFrame.h"

namespace brindle::display {

// What a video object shows: a stream or a camera. Main thread only.
class VideoSource {
 public:
  virtual ~VideoSource() = default;
  // The picture to show now, or null before the first.
  virtual VideoFramePtr currentFrame() const = 0;
  // Counts the pictures shown, so that a cleared video knows when a new one came.
  virtual uint64_t frameNumber() const = 0;
};

}  // namespace brindle::display
