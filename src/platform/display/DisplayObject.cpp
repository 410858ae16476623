/*
 * Gives a display-list node its script-visible members, its link to the stage and its event
 * dispatch. Dispatch climbs the parent links to collect the ancestors, then runs listeners in
 * capture, target and bubbling order on one shared event object. Arriving on a stage is announced
 * through the same dispatch.
 */
#include "platform/display/DisplayObject.h"

#include <vector>

#include "core/ClassBuilder.h"
#include "platform/display/DisplayObjectContainer.h"
#include "platform/display/Lib.h"
#include "platform/display/Stage.h"

namespace brindle::display {

const ClassInfo& DisplayObject::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<DisplayObject>("openfl.display.DisplayObject")
      .base<EventDispatcher>()
      .field("name", &DisplayObject::name)
      .field("x", &DisplayObject::x)
      .field("y", &DisplayObject::y)
      .field("alpha", &DisplayObject::alpha)
      .field("visible", &DisplayObject::visible)
      .field("loaderInfo", &DisplayObject::loaderInfo)
      .property("parent", [](DisplayObject& d) { return d.parent(); })
      .property("stage", [](DisplayObject& d) { return d.stage(); })
      .build();
  return info;
}

DisplayObject::DisplayObject() = default;

std::shared_ptr<Stage> DisplayObject::stage() const { return stage_.lock(); }

void DisplayObject::setStage(const std::shared_ptr<Stage>& stage) {
  // Just the change from no stage to a stage counts as arriving; leaving, or moving between
  // stages, sends nothing here. The link is stored before the event goes out, so listeners already
  // see the new stage.
  bool arriving = stage && !stage_.lock();
  stage_ = stage;
  if (arriving) dispatchEvent(std::make_shared<Event>("addedToStage"));
}

bool DisplayObject::dispatchEvent(const EventPtr& event) {
  if (!event) throw Error("Event must not be null");
  auto self = std::static_pointer_cast<DisplayObject>(shared_from_this());
  // Strong references taken before any listener runs, so a listener that removes nodes changes
  // neither the route nor their lifetime during the dispatch. For a shape in sprite S on stage T
  // the chain is S, T: capture visits T then S, bubbling S then T.
  std::vector<std::shared_ptr<DisplayObject>> chain;  // ancestors, nearest first
  for (auto p = parent(); p; p = p->parent()) chain.push_back(p);
  event->target = Value(std::static_pointer_cast<Object>(self));
  event->propagationStopped = event->immediateStopped = false;
  event->eventPhase = Event::CAPTURING_PHASE;
  for (auto it = chain.rbegin(); it != chain.rend() && !event->propagationStopped; ++it) {
    (*it)->invokeListeners(*event, true);
  }
  if (!event->propagationStopped) {
    event->eventPhase = Event::AT_TARGET;
    invokeListeners(*event, false);
  }
  if (event->bubbles) {
    event->eventPhase = Event::BUBBLING_PHASE;
    for (auto it = chain.begin(); it != chain.end() && !event->propagationStopped; ++it) {
      (*it)->invokeListeners(*event, false);
    }
  }
  return !event->isDefaultPrevented();
}

}  // namespace brindle::display
