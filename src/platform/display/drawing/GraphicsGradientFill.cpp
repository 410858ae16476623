/*
 * Describes the gradient fill to the object system. The constructor starts from a default object
 * and overwrites its members from positional values, so the defaults for the three strings stay in
 * the class definition alone.
 */
#include "platform/display/drawing/GraphicsGradientFill.h"

#include "core/ClassBuilder.h"

namespace brindle::display {

// clang-format off
const ClassInfo& GraphicsGradientFill::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<GraphicsGradientFill>("brindle.display.GraphicsGradientFill")
          .constructor([](Args a) -> ObjectPtr {
            auto g = std::make_shared<GraphicsGradientFill>();
            // An argument that is left out or null keeps the member's "linear"; the size test must
            // come first, since `a[0]` does not exist in an empty list.
            if (a.size() > 0 && !a[0].isNull()) g->type = arg<std::string>(a, 0);
            g->colors = arg<std::vector<uint32_t>>(a, 1);
            g->alphas = arg<std::vector<double>>(a, 2);
            g->ratios = arg<std::vector<double>>(a, 3);
            g->matrix = arg<MatrixPtr>(a, 4);
            // The same guard keeps "pad" here and "rgb" below when a caller passes null to reach a
            // later argument.
            if (a.size() > 5 && !a[5].isNull()) g->spreadMethod = arg<std::string>(a, 5);
            if (a.size() > 6 && !a[6].isNull()) g->interpolationMethod = arg<std::string>(a, 6);
            g->focalPointRatio = arg<double>(a, 7);
            return g;
          })
          .field("type", &GraphicsGradientFill::type)
          .field("colors", &GraphicsGradientFill::colors)
          .field("alphas", &GraphicsGradientFill::alphas)
          .field("ratios", &GraphicsGradientFill::ratios)
          .field("matrix", &GraphicsGradientFill::matrix)
          .field("spreadMethod", &GraphicsGradientFill::spreadMethod)
          .field("interpolationMethod", &GraphicsGradientFill::interpolationMethod)
          .field("focalPointRatio", &GraphicsGradientFill::focalPointRatio)
          .build();
  return info;
}
// clang-format on

}  // namespace brindle::display
