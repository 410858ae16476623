#pragma once

#include <string>

#include "platform/display/displaylist/DisplayObjectContainer.h"
#include "platform/display/displaylist/Sprite.h"

#include "platform/svg/SVGRenderer.h"

namespace ui::button {

using brindle::Value;

// A clickable sprite that shows an SVG drawing centred on a plain rectangle, with an optional
// second drawing for the toggled state. The SVG text is expanded as a template with
// `svgTemplateContext` before it is parsed.
class Button : public brindle::display::Sprite {
  BRINDLE_OBJECT
 public:
  explicit Button(Value svgTemplateContext);
  // Adds the click listener; called once the button is owned by a shared pointer.
  static std::shared_ptr<Button> create(Value svgTemplateContext);

  double get_width() const { return _width; }
  double set_width(double v);
  double get_height() const { return _height; }
  double set_height(double v);
  bool set_toggle(bool v);
  int64_t set_borderColor(int64_t v);
  double set_borderThick(double v);
  double set_backgroundAlpha(double v);
  Value set_svg(const Value& v);
  Value set_svgToggle(const Value& v);

  void draw();
  void renderSVG();
  void centerSvg();
  // The SVG text expanded with the template context and checked to be well-formed XML.
  std::string getSVGXML(const std::string& svg) const;
  void destroy();

  double _width = 60;
  double _height = 40;
  bool toggleMode = false;
  bool toggle = false;
  int64_t borderColor = 0;
  double borderThick = 2;
  double backgroundAlpha = 0;
  Value svgTemplateContext;
  brindle::svg::SVGDataPtr svgData;
  brindle::svg::SVGRendererPtr svgRenderer;
  double svgBorder = 1;
  brindle::display::DisplayObjectPtr svgSprite;
  double svgMinWidth = 0;
  double svgMinHeight = 0;
  Value svg;
  brindle::svg::SVGDataPtr svgToggleData;
  brindle::svg::SVGRendererPtr svgToggleRenderer;
  double svgToggleBorder = 1;
  brindle::display::DisplayObjectPtr svgToggleSprite;
  double svgToggleMinWidth = 0;
  double svgToggleMinHeight = 0;
  Value svgToggle;
  bool preventDraving = false;

 private:
  struct Drawing;
  Drawing normal();
  Drawing toggled();
  Value setDrawing(Drawing d, const Value& v, bool visible);
};

using ButtonPtr = std::shared_ptr<Button>;

}  // namespace ui::button
