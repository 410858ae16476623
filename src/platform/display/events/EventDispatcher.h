#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/Function.h"
#include "core/LockedArray.h"
#include "core/Object.h"
#include "platform/display/events/Event.h"

namespace brindle::display {

// One registered listener. `marked` is the owner slot: the script host puts the record of the
// instance that owns the listener there and is told before each call and on removal.
class Listener : public Object {
  BRINDLE_OBJECT
 public:
  Listener(std::string type, FunctionPtr function, bool useCapture, int priority, bool weak);

  // The function to call, or null once a weakly held function is gone.
  FunctionPtr callable() const;
  bool matches(const std::string& type, const FunctionPtr& fn, bool useCapture) const;

  std::string type;
  bool useCapture;
  int priority;
  bool useWeakReference;
  Value marked;

 private:
  FunctionPtr strong_;
  std::weak_ptr<Function> weak_;
};

using ListenerPtr = std::shared_ptr<Listener>;

// Listener registry and dispatch. Display objects add the capture and bubble flow over the
// display list on top of this.
class EventDispatcher : public Object {
  BRINDLE_OBJECT
 public:
  EventDispatcher() = default;
  ~EventDispatcher() override;

  // The observers told of every listener added anywhere: records with an `onEventAdded`
  // function (dispatcher, listener).
  static LockedArray& onInstanceAddedList();

  virtual void addEventListener(const std::string& type, FunctionPtr listener,
                                bool useCapture = false, int priority = 0,
                                bool useWeakReference = false);
  virtual void removeEventListener(const std::string& type, const FunctionPtr& listener,
                                   bool useCapture = false);
  bool hasEventListener(const std::string& type) const;
  virtual bool dispatchEvent(const EventPtr& event);
  // Removes the listeners whose owner slot holds `owner` (all listeners for null), telling
  // each owner when `report` is true.
  void removeAllEvents(bool report, const Value& owner);
  size_t listenerCount() const { return listeners_.size(); }

  // Calls this dispatcher's listeners for one phase of an event's flow.
  void invokeListeners(Event& event, bool capturePhase);

  // Sends an event of `type` to every dispatcher that listens for it, at target only, the way
  // "enterFrame" reaches every listener whether or not its object is on the display list.
  static void broadcast(const std::string& type);
  // Whether any dispatcher has a listener for `type` in the capture phase (`useCapture`) or in
  // the target and bubbling phases.
  static bool anyListenerFor(const std::string& type, bool useCapture);
  static bool hasBroadcastListeners(const std::string& type);

 private:
  void reportRemoved(const ListenerPtr& listener);
  std::vector<ListenerPtr> listeners_;  // priority order, highest first; stable among equals
};

using EventDispatcherPtr = std::shared_ptr<EventDispatcher>;

// Hands an error that escaped a listener to the stage's replaceable handler.
void reportUnhandledError(const Value& error);

}  // namespace brindle::display
