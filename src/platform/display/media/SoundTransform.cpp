/*
 * Gives scripts the volume, the pan and the four channel-mix fields, and turns them into the gains
 * used for playing. Property writes go through setter, which ignores numbers that are not finite.
 * gains limits pan once more, so it does not depend on the value having come through a property.
 */
#include "platform/display/media/SoundTransform.h"

#include <algorithm>
#include <cmath>

#include "core/ClassBuilder.h"

namespace brindle::display {

namespace {

// A number a script sets: a value that is not finite leaves the field as it is.
auto setter(double SoundTransform::*field, bool isPan = false) {
  return [field, isPan](SoundTransform& t, const Value& v) {
    double d = Conv<double>::from(v);
    // Only pan has a range: 1.5 is stored as 1 for pan but stays 1.5 for volume and the mix
    // fields.
    if (std::isfinite(d)) t.*field = isPan ? std::clamp(d, -1.0, 1.0) : d;
  };
}

}  // namespace

const ClassInfo& SoundTransform::staticClassInfo() {
  static const ClassInfo info = ClassBuilder<SoundTransform>("brindle.media.SoundTransform")
      .constructor([](Args a) -> ObjectPtr {
        // A volume that is left out or null means full volume, 1, and so does one that is not
        // finite.
        double volume = a.size() > 0 && !a[0].isNull() ? arg<double>(a, 0) : 1;
        return std::make_shared<SoundTransform>(std::isfinite(volume) ? volume : 1, arg<double>(a, 1));
      })
      .property("volume", [](SoundTransform& t) { return t.volume; },
                setter(&SoundTransform::volume))
      .property("pan", [](SoundTransform& t) { return t.pan; },
                setter(&SoundTransform::pan, true))
      .property("leftToLeft", [](SoundTransform& t) { return t.leftToLeft; },
                setter(&SoundTransform::leftToLeft))
      .property("leftToRight", [](SoundTransform& t) { return t.leftToRight; },
                setter(&SoundTransform::leftToRight))
      .property("rightToLeft", [](SoundTransform& t) { return t.rightToLeft; },
                setter(&SoundTransform::rightToLeft))
      .property("rightToRight", [](SoundTransform& t) { return t.rightToRight; },
                setter(&SoundTransform::rightToRight))
      .build();
  return info;
}

AudioGains SoundTransform::gains() const {
  return AudioGains::of(volume, std::clamp(pan, -1.0, 1.0), leftToLeft, leftToRight, rightToLeft,
                        rightToRight);
}

}  // namespace brindle::display
