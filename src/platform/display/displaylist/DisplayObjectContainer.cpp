/*
 * Keeps an ordered list of owned children and moves objects between trees, holding the child list,
 * the weak parent link and the stored depth in step. Adding takes the child from its old parent,
 * links it, renumbers depths when its level changes, dispatches "added" and then hands the stage
 * down; removal dispatches "removed" first and unlinks afterwards. The stored depths serve the
 * ancestor check and the nesting limit. Walks that renumber, measure height or pass on the stage
 * use explicit stacks, while contentBounds recurses.
 */
#include "platform/display/displaylist/DisplayObjectContainer.h"

#include <algorithm>

#include "core/ClassBuilder.h"
#include "platform/display/displaylist/Stage.h"

namespace brindle::display {

const ClassInfo& DisplayObjectContainer::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<DisplayObjectContainer>("brindle.display.DisplayObjectContainer")
          .base<InteractiveObject>()
          .field("mouseChildren", &DisplayObjectContainer::mouseChildren)
          .property("numChildren", &DisplayObjectContainer::numChildren)
          .method("addChild", &DisplayObjectContainer::addChild)
          .method("addChildAt", &DisplayObjectContainer::addChildAt)
          .method("removeChild", &DisplayObjectContainer::removeChild)
          .method("removeChildAt", &DisplayObjectContainer::removeChildAt)
          .method("removeChildren", [](DisplayObjectContainer& c, Args a) {
            // A member pointer carries no default arguments, so calls by name get the defaults of
            // the C++ declaration here.
            c.removeChildren(a.size() > 0 ? arg<int>(a, 0) : 0,
                             a.size() > 1 ? arg<int>(a, 1) : 0x7FFFFFFF);
          })
          .method("getChildAt", &DisplayObjectContainer::getChildAt)
          .method("getChildIndex", &DisplayObjectContainer::getChildIndex)
          .method("getChildByName", &DisplayObjectContainer::getChildByName)
          .method("setChildIndex", &DisplayObjectContainer::setChildIndex)
          .method("swapChildren", &DisplayObjectContainer::swapChildren)
          .method("contains", &DisplayObjectContainer::contains)
          .build();
  return info;
}

DisplayObjectContainer::~DisplayObjectContainer() {
  // A long chain of containers would otherwise be released one nested destructor per level:
  // the children of a child that goes with this one are taken over here, so the release runs
  // in a loop instead.
  std::vector<DisplayObjectPtr> pending = std::move(children_);
  while (!pending.empty()) {
    // Moved, not copied: a second reference would make the count below at least 2, and the child
    // would be taken for one that lives on.
    DisplayObjectPtr child = std::move(pending.back());
    pending.pop_back();
    if (child.use_count() != 1) {
      // It lives on, as the root of a tree of its own.
      child->depth_ = 0;
      renumber(child);
      continue;
    }
    if (auto* container = child->asContainer()) {
      for (auto& grandchild : container->children_) pending.push_back(std::move(grandchild));
      // The moved-from pointers are null but still in the vector; cleared, they are not met by the
      // child's own destructor when it runs at the end of this pass.
      container->children_.clear();
    }
  }
}

namespace {

// Whether `object` is `of` or one of its ancestors. The depths say how far up to look.
bool isAncestorOrSelf(const DisplayObject& object, const DisplayObject* of, int objectDepth, int ofDepth) {
  // Climbs only to the level of `object`: from depth 7 to depth 4 takes three steps, and one
  // comparison then decides.
  while (of && ofDepth > objectDepth) {
    auto p = of->parent();
    of = p.get();
    --ofDepth;
  }
  return of == &object;
}

// How many levels the tree below `root` goes down.
int heightOf(const DisplayObjectPtr& root) {
  auto* top = root->asContainer();
  if (!top || top->numChildren() == 0) return 0;
  int height = 0;
  std::vector<std::pair<const DisplayObjectContainer*, int>> stack{{top, 0}};
  while (!stack.empty()) {
    auto [container, level] = stack.back();
    stack.pop_back();
    for (const auto& child : container->children()) {
      height = std::max(height, level + 1);
      auto* c = child->asContainer();
      if (c && c->numChildren() > 0) stack.emplace_back(c, level + 1);
    }
  }
  return height;
}

}  // namespace

DisplayObjectPtr DisplayObjectContainer::addChild(const DisplayObjectPtr& child) {
  // A child already here is taken out before it is inserted again, so with three children its new
  // last index is 2, not 3.
  return addChildAt(child, numChildren() - (child && child->parent().get() == this ? 1 : 0));
}

DisplayObjectPtr DisplayObjectContainer::addChildAt(const DisplayObjectPtr& childRef, int index) {
  DisplayObjectPtr child = childRef;  // the argument may be an element of the list it leaves
  // The checks that throw come before the first change, so a refused child stays where it was.
  if (!child) throw Error("Child must not be null");
  if (child.get() == this) throw Error("An object cannot be added as a child of itself");
  auto* childContainer = child->asContainer();
  bool hasChildren = childContainer && childContainer->numChildren() > 0;
  if (hasChildren && isAncestorOrSelf(*child, this, child->depth_, depth_)) {
    throw Error("An object cannot be added as a child of one of its children");
  }
  auto old = child->parent();
  // Depths change only when the child moves to another level.
  bool renumbered = !old || old->depth_ != depth_;
  // At depth 9999 a child without children lands on 10000 and is accepted; one with a level below
  // it would reach 10001 and is refused.
  if (renumbered && depth_ + 1 + (hasChildren ? heightOf(child) : 0) > MAX_DEPTH) {
    throw Error("Display objects cannot be nested more than " + std::to_string(MAX_DEPTH) + " levels deep");
  }
  if (old) {
    auto& siblings = old->children_;
    siblings.erase(std::find(siblings.begin(), siblings.end(), child));
  }
  // Clamped after the child has left its old list, so the index counts the remaining siblings: in
  // A, B, C, adding A at 2 gives B, C, A.
  index = std::clamp(index, 0, numChildren());
  children_.insert(children_.begin() + index, child);
  // shared_from_this needs a container already owned by a shared_ptr, so children cannot be added
  // in a constructor. The link is weak, so a child does not keep its parent alive.
  child->parent_ = std::static_pointer_cast<DisplayObjectContainer>(shared_from_this());
  if (renumbered) {
    child->depth_ = depth_ + 1;
    if (hasChildren) renumber(child);
  }
  invalidate();
  child->dispatchEvent(std::make_shared<Event>("added", true));
  if (auto s = stage()) propagateStage(child, s);
  return child;
}

DisplayObjectPtr DisplayObjectContainer::removeChild(const DisplayObjectPtr& childRef) {
  DisplayObjectPtr child = childRef;  // the argument may be an element of the list it leaves
  auto it = std::find(children_.begin(), children_.end(), child);
  if (!child || it == children_.end()) return nullptr;
  // Dispatched while the child still has its parent, so the event can travel through this
  // container and its ancestors.
  child->dispatchEvent(std::make_shared<Event>("removed", true));
  it = std::find(children_.begin(), children_.end(), child);  // listeners may have moved it
  if (it == children_.end()) return child;
  children_.erase(it);
  child->parent_.reset();
  child->depth_ = 0;
  renumber(child);
  invalidate();
  propagateStage(child, nullptr);
  return child;
}

// The depth of `root` must be set before the call, since each level is derived from the one above.
// No listener runs during the walk, so raw pointers suffice.
void DisplayObjectContainer::renumber(const DisplayObjectPtr& root) {
  std::vector<DisplayObjectContainer*> stack;
  if (auto* c = root->asContainer()) stack.push_back(c);
  while (!stack.empty()) {
    DisplayObjectContainer* container = stack.back();
    stack.pop_back();
    for (const auto& child : container->children_) {
      child->depth_ = container->depth_ + 1;
      auto* c = child->asContainer();
      if (c && !c->children_.empty()) stack.push_back(c);
    }
  }
}

void DisplayObjectContainer::propagateStage(const DisplayObjectPtr& root, const std::shared_ptr<Stage>& stage) {
  // Listeners of "addedToStage" and "removedFromStage" may change the tree as it is walked:
  // each object's children are taken after its own event, as they are then.
  std::vector<DisplayObjectPtr> stack{root};
  while (!stack.empty()) {
    DisplayObjectPtr object = std::move(stack.back());
    stack.pop_back();
    object->setStage(stage);
    if (auto* c = object->asContainer()) {
      // Pushed in reverse so that the first child is popped first, and its whole subtree is
      // handled before the second child.
      stack.insert(stack.end(), c->children_.rbegin(), c->children_.rend());
    }
  }
}

DisplayObjectPtr DisplayObjectContainer::removeChildAt(int index) {
  if (index < 0 || index >= numChildren()) throw Error("The supplied index is out of bounds.");
  return removeChild(children_[static_cast<size_t>(index)]);
}

void DisplayObjectContainer::removeChildren(int beginIndex, int endIndex) {
  // The default end is cut to the last index. In an empty container it becomes -1, which passes
  // the check with a begin of 0, and the loop does nothing.
  endIndex = std::min(endIndex, numChildren() - 1);
  if (beginIndex < 0 || beginIndex > endIndex + 1) throw Error("The supplied index is out of bounds.");
  // Runs from the top down, so a removal does not shift the indexes still to be visited.
  for (int i = endIndex; i >= beginIndex; --i) removeChildAt(i);
}

DisplayObjectPtr DisplayObjectContainer::getChildAt(int index) const {
  if (index < 0 || index >= numChildren()) return nullptr;
  return children_[static_cast<size_t>(index)];
}

int DisplayObjectContainer::getChildIndex(const DisplayObjectPtr& child) const {
  auto it = std::find(children_.begin(), children_.end(), child);
  return it == children_.end() ? -1 : static_cast<int>(it - children_.begin());
}

// Looks at direct children only; among equal names the one lowest in the list wins.
DisplayObjectPtr DisplayObjectContainer::getChildByName(const std::string& childName) const {
  for (const auto& c : children_) {
    if (c->name == childName) return c;
  }
  return nullptr;
}

void DisplayObjectContainer::setChildIndex(const DisplayObjectPtr& child, int index) {
  auto it = std::find(children_.begin(), children_.end(), child);
  if (it == children_.end()) throw Error("The supplied DisplayObject must be a child of the caller.");
  if (index < 0 || index >= numChildren()) throw Error("The supplied index is out of bounds.");
  // `child` may refer to the very element being erased, so a copy keeps the object alive and the
  // pointer usable.
  DisplayObjectPtr keep = child;
  children_.erase(it);
  children_.insert(children_.begin() + index, keep);
  invalidate();
}

void DisplayObjectContainer::swapChildren(const DisplayObjectPtr& a, const DisplayObjectPtr& b) {
  auto ia = std::find(children_.begin(), children_.end(), a);
  auto ib = std::find(children_.begin(), children_.end(), b);
  if (ia == children_.end() || ib == children_.end())
    throw Error("The supplied DisplayObject must be a child of the caller.");
  std::iter_swap(ia, ib);
  invalidate();
}

Bounds DisplayObjectContainer::contentBounds() const {
  Bounds b = selfBounds();
  for (const auto& c : children_) {
    if (!c->visible()) continue;
    Bounds cb = c->contentBounds();
    // A scroll rectangle replaces the child's box by its size at the origin: 100 by 50 on a child
    // moved to x = 10 covers 10 to 110 across, whatever the child contains.
    if (auto r = c->scrollRect()) {
      cb = Bounds{0, 0, r->width, r->height};
    }
    b.add(cb.transformed(c->matrix()));
  }
  return b;
}

// Climbs from `child` through its parents, so the container contains itself, and null gives false.
bool DisplayObjectContainer::contains(const DisplayObjectPtr& child) const {
  for (auto p = child; p; p = p->parent()) {
    if (p.get() == this) return true;
  }
  return false;
}

}  // namespace brindle::display
