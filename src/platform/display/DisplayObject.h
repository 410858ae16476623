#pragma once

#include <memory>
#include <string>

#include "platform/display/EventDispatcher.h"

namespace brindle::display {

class DisplayObjectContainer;
class Stage;

// A node of the display list.
class DisplayObject : public EventDispatcher {
  BRINDLE_OBJECT
 public:
  DisplayObject();

  std::shared_ptr<DisplayObjectContainer> parent() const { return parent_.lock(); }
  // The stage this object is on, or null while it is off the display list.
  std::shared_ptr<Stage> stage() const;

  // Dispatches through the display list: capture from the stage down, the target, then
  // bubbling back up when the event bubbles.
  bool dispatchEvent(const EventPtr& event) override;

  std::string name;
  double x = 0;
  double y = 0;
  double alpha = 1;
  bool visible = true;
  Value loaderInfo;

 protected:
  friend class DisplayObjectContainer;
  friend class Lib;
  // Called when this object joins or leaves the stage (through its own or an ancestor's move).
  virtual void setStage(const std::shared_ptr<Stage>& stage);
  std::weak_ptr<DisplayObjectContainer> parent_;
  std::weak_ptr<Stage> stage_;
};

using DisplayObjectPtr = std::shared_ptr<DisplayObject>;

}  // namespace brindle::display
