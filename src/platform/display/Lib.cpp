/*
 * Makes one 800 by 600 stage with a root sprite on it at first use, and hands out that same pair
 * from then on.
 */
#include "platform/display/Lib.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

struct Lib::Root {
  StagePtr stage;
  SpritePtr current;
  Root() : stage(std::make_shared<Stage>(800, 600)), current(std::make_shared<Sprite>()) {
    // Set before addChild, so that the stage counts as on stage when its first child arrives.
    stage->stage_ = stage;  // a stage is on itself
    stage->addChild(current);
  }
};

Lib::Root& Lib::root() {
  static Root r;
  return r;
}

const ClassInfo& Lib::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<Lib>("openfl.Lib")
      .staticProperty("current", [] { return Lib::current(); })
      .build();
  return info;
}

SpritePtr Lib::current() { return root().current; }
StagePtr Lib::stage() { return root().stage; }

}  // namespace brindle::display
