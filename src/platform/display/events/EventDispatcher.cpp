/*
 * Keeps a sorted listener list per dispatcher and runs it for one event and phase at a time.
 * Dispatching and broadcasting both end in invokeListeners, which calls owner hooks and listener
 * functions and hands their exceptions to reportUnhandledError. Two process-wide tables sit beside
 * the lists: a count of listeners by type, and weak references to dispatchers that listen for
 * broadcast types. A change to a listener list must be matched by a call to counted, or
 * anyListenerFor gives wrong answers. Dispatchers and events must be owned by a shared_ptr,
 * because they are wrapped through shared_from_this.
 */
#include "platform/display/events/EventDispatcher.h"

#include <algorithm>
#include <array>
#include <mutex>
#include <unordered_map>

#include "core/Array.h"
#include "core/ClassBuilder.h"
#include "core/Record.h"
#include "core/Trace.h"
#include "platform/display/window/Lib.h"
#include "platform/display/displaylist/Stage.h"

namespace brindle::display {

namespace {

constexpr const char* kTraceClass = "brindle.events.EventDispatcher";

// A type not named here never enters the broadcast list, so broadcast would reach nobody with it.
bool isBroadcast(const std::string& type) { return type == "enterFrame"; }

// Dispatchers that have a listener for a broadcast event, by event type.
std::vector<std::pair<std::string, std::weak_ptr<EventDispatcher>>>& broadcastListeners() {
  // The references are weak, so listening for a broadcast does not keep a dispatcher alive;
  // broadcast drops the expired entries.
  static std::vector<std::pair<std::string, std::weak_ptr<EventDispatcher>>> list;
  return list;
}

// How many listeners of each event type are registered over all dispatchers, for the target
// and bubbling phases and for the capture phase: a dispatch that no listener could see skips
// its walk over the display list.
struct Census {
  // Held for each access to `counts`, in counted and in anyListenerFor.
  std::mutex mutex;
  std::unordered_map<std::string, std::array<size_t, 2>> counts;  // [0] target/bubble, [1] capture
};

Census& census() {
  static Census c;
  return c;
}

// Adding and removing must see the same type and useCapture on the listener, since these pick the
// counter. Two bubble listeners and one capture listener for "added" give {2, 1}.
void counted(const Listener& l, bool added) {
  Census& c = census();
  std::lock_guard lock(c.mutex);
  if (added) {
    ++c.counts[l.type][l.useCapture ? 1 : 0];
    return;
  }
  auto it = c.counts.find(l.type);
  if (it == c.counts.end()) return;
  size_t& n = it->second[l.useCapture ? 1 : 0];
  if (n > 0) --n;
  // The entry goes once both counters are 0, so the map does not grow with types that are no
  // longer listened for.
  if (it->second[0] == 0 && it->second[1] == 0) c.counts.erase(it);
}

// The owner callback `name` of the record in a listener's owner slot, if any.
FunctionPtr ownerHook(const Listener& listener, const char* name) {
  if (auto owner = listener.marked.record()) return owner->get(name).function();
  return nullptr;
}

}  // namespace

const ClassInfo& Listener::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Listener>("brindle.events.Listener")
      .field("type", &Listener::type)
      .field("useCapture", &Listener::useCapture)
      .field("priority", &Listener::priority)
      .field("useWeakReference", &Listener::useWeakReference)
      .field("marked", &Listener::marked)
      .property("callback", [](Listener& l) { return l.callable(); })
      .build();
  return info;
}

Listener::Listener(std::string type, FunctionPtr function, bool useCapture, int priority,
                   bool weak)
    : type(std::move(type)), useCapture(useCapture), priority(priority), useWeakReference(weak) {
  // Only one of the two pointers is filled; callable picks it by useWeakReference, so that flag
  // must not change later.
  if (weak) {
    weak_ = function;
  } else {
    strong_ = std::move(function);
  }
}

FunctionPtr Listener::callable() const { return useWeakReference ? weak_.lock() : strong_; }

// Priority and weakness play no part in identity. A weak listener whose function is gone matches
// nothing, so it cannot be removed this way and does not block a new registration.
bool Listener::matches(const std::string& t, const FunctionPtr& fn, bool capture) const {
  if (t != type || capture != useCapture) return false;
  FunctionPtr own = callable();
  // Two distinct function objects can still stand for the same function, hence equals after the
  // pointer test.
  return own && fn && (own == fn || own->equals(*fn));
}

const ClassInfo& EventDispatcher::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<EventDispatcher>("brindle.events.EventDispatcher")
      .constructor<>()
      .method("addEventListener", &EventDispatcher::addEventListener)
      .method("removeEventListener", &EventDispatcher::removeEventListener)
      .method("hasEventListener", &EventDispatcher::hasEventListener)
      .method("dispatchEvent", &EventDispatcher::dispatchEvent)
      .method("removeAllEvents", &EventDispatcher::removeAllEvents)
      .staticProperty("onInstanceAddedList", [] { return EventDispatcher::onInstanceAddedList().snapshot(); })
      .build();
  return info;
}

EventDispatcher::~EventDispatcher() {
  // Takes the remaining listeners out of the census without telling owners; shared_from_this can
  // no longer give a pointer to this object.
  for (const ListenerPtr& l : listeners_) counted(*l, false);
}

// Weak listeners whose function is gone still count until they are taken out, so true means that a
// walk may find a listener, while false means that none is registered.
bool EventDispatcher::anyListenerFor(const std::string& type, bool useCapture) {
  Census& c = census();
  std::lock_guard lock(c.mutex);
  auto it = c.counts.find(type);
  return it != c.counts.end() && it->second[useCapture ? 1 : 0] > 0;
}

LockedArray& EventDispatcher::onInstanceAddedList() {
  static LockedArray list;
  return list;
}

void EventDispatcher::addEventListener(const std::string& type, FunctionPtr listener,
                                       bool useCapture, int priority, bool useWeakReference) {
  if (!listener) throw Error("Listener must be a function");
  for (const ListenerPtr& l : listeners_) {
    // The first registration stands, with its old priority: to change the priority, remove the
    // listener and add it again.
    if (l->matches(type, listener, useCapture)) return;  // already registered
  }
  auto entry = std::make_shared<Listener>(type, std::move(listener), useCapture, priority,
                                          useWeakReference);
  // Finds the first listener of strictly lower priority. With priorities 5, 0, 0, a new 3 goes
  // before the first 0, and a new 0 goes to the end, behind its equals.
  auto pos = std::find_if(listeners_.begin(), listeners_.end(),
                          [priority](const ListenerPtr& l) { return l->priority < priority; });
  listeners_.insert(pos, entry);
  counted(*entry, true);
  if (isBroadcast(type)) {
    auto self = std::static_pointer_cast<EventDispatcher>(shared_from_this());
    auto& list = broadcastListeners();
    // A dispatcher's entry outlives the removal of its listeners, so adding one again must find it
    // here; a second entry would deliver each broadcast twice.
    bool known = std::any_of(list.begin(), list.end(), [&](const auto& e) {
      return e.first == type && e.second.lock() == self;
    });
    if (!known) list.emplace_back(type, self);
  }
  // Instances on other threads join and leave the list meanwhile, and an observer may change it
  // (an instance ending while it is told): walk a copy.
  std::vector<Value> observers = onInstanceAddedList().items();
  Value self(std::static_pointer_cast<Object>(shared_from_this()));
  for (const Value& observer : observers) {
    if (auto record = observer.record()) {
      // Observers are told last, when the listener is already registered and counted; records
      // without the function are passed over.
      if (auto hook = record->get("onEventAdded").function()) hook->call(std::array<Value, 2>{self, Value(entry)});
    }
  }
}

void EventDispatcher::removeEventListener(const std::string& type, const FunctionPtr& listener,
                                          bool useCapture) {
  for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
    if ((*it)->matches(type, listener, useCapture)) {
      // Keeps the listener alive past the erase, as its owner is still to be told about it.
      ListenerPtr removed = *it;
      listeners_.erase(it);
      counted(*removed, false);
      reportRemoved(removed);
      // The erase has invalidated `it`, so the loop must end here; one match is enough because
      // addEventListener refuses duplicates.
      return;
    }
  }
}

// Looks at both phases, and does not check whether a weakly held function still exists.
bool EventDispatcher::hasEventListener(const std::string& type) const {
  return std::any_of(listeners_.begin(), listeners_.end(),
                     [&](const ListenerPtr& l) { return l->type == type; });
}

// Call this after the listener has left the list, so that the owner's hook finds it gone. A
// listener without an owner record, or an owner without the hook, is passed over.
void EventDispatcher::reportRemoved(const ListenerPtr& listener) {
  if (auto hook = ownerHook(*listener, "onEventRemoved")) {
    Value self(std::static_pointer_cast<Object>(shared_from_this()));
    hook->call(std::array<Value, 2>{self, Value(listener)});
  }
}

void EventDispatcher::removeAllEvents(bool report, const Value& owner) {
  std::vector<ListenerPtr> removed;
  std::erase_if(listeners_, [&](const ListenerPtr& l) {
    if (!owner.isNull() && !same(l->marked, owner)) return false;
    // The predicate may count and collect because erase_if applies it exactly once to each
    // element.
    counted(*l, false);
    removed.push_back(l);
    return true;
  });
  // Owners are told only after the erase has finished, since a hook may add or remove listeners on
  // this dispatcher.
  if (report) {
    for (const ListenerPtr& l : removed) reportRemoved(l);
  }
}

bool EventDispatcher::dispatchEvent(const EventPtr& event) {
  if (!event) throw Error("Event must not be null");
  Value self(std::static_pointer_cast<Object>(shared_from_this()));
  // Overwrites the target of an event that was sent before.
  event->target = self;
  event->eventPhase = Event::AT_TARGET;
  // Only the non-capture listeners of this object run here; the walk over the display list belongs
  // to display objects.
  invokeListeners(*event, false);
  return !event->isDefaultPrevented();
}

void EventDispatcher::invokeListeners(Event& event, bool capturePhase) {
  if (listeners_.empty()) return;
  Value self(std::static_pointer_cast<Object>(shared_from_this()));
  // Listeners added while dispatching wait for the next event; removed ones are skipped.
  std::vector<ListenerPtr> snapshot = listeners_;
  Value eventValue(std::static_pointer_cast<Object>(event.shared_from_this()));
  for (const ListenerPtr& l : snapshot) {
    // Tested before each listener, so a stop takes effect even within the same priority.
    if (event.immediateStopped) break;
    if (l->type != event.type || l->useCapture != capturePhase) continue;
    // The snapshot may hold a listener that an earlier one has just removed; the live list
    // decides.
    if (std::find(listeners_.begin(), listeners_.end(), l) == listeners_.end()) continue;
    // This strong reference keeps a weakly held function alive until its call has returned.
    FunctionPtr fn = l->callable();
    if (!fn) {
      // A weakly held function that is gone: the listener leaves, its owner is told.
      if (std::erase(listeners_, l) > 0) counted(*l, false);
      reportRemoved(l);
      continue;
    }
    // Covers the owner's hook as well as the listener: if either throws, the error is reported and
    // the loop goes on to the next listener.
    try {
      // Set again for each listener, as an earlier one or a hook may have changed it.
      event.currentTarget = self;
      // The owner may retarget the event before its listener sees it, in place or in a copy
      // that it returns; the listener gets what the owner returned.
      Value delivered = eventValue;
      if (auto hook = ownerHook(*l, "onBeforeEventDispatch")) {
        Value returned = hook->call(std::array<Value, 2>{eventValue, Value(l)});
        // A result that is not an Event, such as null, leaves the original in place. The
        // replacement holds for this listener alone; the next starts from the original event.
        if (returned.as<Event>()) delivered = returned;
      }
      fn->call(std::span<const Value>(&delivered, 1));
    } catch (const std::exception& e) {
      reportUnhandledError(errorValue(e));
    }
  }
}

void EventDispatcher::broadcast(const std::string& type) {
  auto& list = broadcastListeners();
  std::erase_if(list, [](const auto& e) { return e.second.expired(); });
  // Strong references are gathered before anything is called: a listener may release a dispatcher,
  // or add one to the list and so invalidate the iteration.
  std::vector<std::shared_ptr<EventDispatcher>> targets;
  for (const auto& [t, weak] : list) {
    if (t != type) continue;
    auto d = weak.lock();
    // An entry remains after the last listener for the type has left, so the dispatcher itself is
    // asked.
    if (d && d->hasEventListener(type)) targets.push_back(d);
  }
  for (const auto& d : targets) {
    // Each dispatcher gets its own event, so stopping it at one does not silence the others.
    auto event = std::make_shared<Event>(type);
    event->target = Value(std::static_pointer_cast<Object>(d));
    event->eventPhase = Event::AT_TARGET;
    d->invokeListeners(*event, false);
  }
}

// Skips expired entries without erasing them; the cleanup is left to broadcast.
bool EventDispatcher::hasBroadcastListeners(const std::string& type) {
  for (const auto& [t, weak] : broadcastListeners()) {
    if (t != type) continue;
    auto d = weak.lock();
    if (d && d->hasEventListener(type)) return true;
  }
  return false;
}

void reportUnhandledError(const Value& error) {
  FunctionPtr handler;
  // The local copy keeps the handler alive during its call, even if the handler replaces itself on
  // the stage.
  if (auto stage = Lib::stage()) handler = stage->onUnhandledException;
  if (handler) {
    handler->call(std::array<Value, 2>{error, Value("")});
  } else {
    // Reached when there is no stage or it has no handler, so the error still leaves a trace.
    BRINDLE_TRACE(kTraceClass, "Unhandled exception: " + error.toString());
  }
}

}  // namespace brindle::display
