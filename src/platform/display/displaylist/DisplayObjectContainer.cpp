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

DisplayObjectPtr DisplayObjectContainer::addChild(const DisplayObjectPtr& child) {
  return addChildAt(child, numChildren() - (child && child->parent().get() == this ? 1 : 0));
}

DisplayObjectPtr DisplayObjectContainer::addChildAt(const DisplayObjectPtr& childRef, int index) {
  DisplayObjectPtr child = childRef;  // the argument may be an element of the list it leaves
  if (!child) throw Error("Child must not be null");
  if (child.get() == this) throw Error("An object cannot be added as a child of itself");
  for (auto p = parent(); p; p = p->parent()) {
    if (p == child) throw Error("An object cannot be added as a child of one of its children");
  }
  if (auto old = child->parent()) {
    auto& siblings = old->children_;
    siblings.erase(std::find(siblings.begin(), siblings.end(), child));
  }
  index = std::clamp(index, 0, numChildren());
  children_.insert(children_.begin() + index, child);
  child->parent_ = std::static_pointer_cast<DisplayObjectContainer>(shared_from_this());
  invalidate();
  child->dispatchEvent(std::make_shared<Event>("added", true));
  if (auto s = stage()) child->setStage(s);
  return child;
}

DisplayObjectPtr DisplayObjectContainer::removeChild(const DisplayObjectPtr& childRef) {
  DisplayObjectPtr child = childRef;  // the argument may be an element of the list it leaves
  auto it = std::find(children_.begin(), children_.end(), child);
  if (!child || it == children_.end()) return nullptr;
  child->dispatchEvent(std::make_shared<Event>("removed", true));
  it = std::find(children_.begin(), children_.end(), child);  // listeners may have moved it
  if (it == children_.end()) return child;
  children_.erase(it);
  child->parent_.reset();
  invalidate();
  child->setStage(nullptr);
  return child;
}

DisplayObjectPtr DisplayObjectContainer::removeChildAt(int index) {
  if (index < 0 || index >= numChildren()) throw Error("The supplied index is out of bounds.");
  return removeChild(children_[static_cast<size_t>(index)]);
}

void DisplayObjectContainer::removeChildren(int beginIndex, int endIndex) {
  endIndex = std::min(endIndex, numChildren() - 1);
  if (beginIndex < 0 || beginIndex > endIndex + 1) throw Error("The supplied index is out of bounds.");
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
    if (auto r = c->scrollRect()) {
      cb = Bounds{0, 0, r->width, r->height};
    }
    b.add(cb.transformed(c->matrix()));
  }
  return b;
}

bool DisplayObjectContainer::contains(const DisplayObjectPtr& child) const {
  for (auto p = child; p; p = p->parent()) {
    if (p.get() == this) return true;
  }
  return false;
}

void DisplayObjectContainer::setStage(const std::shared_ptr<Stage>& stage) {
  DisplayObject::setStage(stage);
  std::vector<DisplayObjectPtr> kids = children_;
  for (const auto& child : kids) child->setStage(stage);
}

}  // namespace brindle::display
