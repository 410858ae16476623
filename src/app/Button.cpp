/*
 * Draws a button as a rectangle with up to two SVG drawings on top, one for the normal and one for
 * the toggled state. A new SVG text goes through setDrawing(), which expands, checks, loads,
 * renders, centres and adds it; a new size or toggle state goes through renderSVG(), which picks
 * the drawing to show and fits it to the button. The rectangle is redrawn by draw(), which does
 * nothing while preventDraving is set. Buttons are made with create(), since the click listener
 * needs a shared pointer to the button.
 */
#include "app/Button.h"

#include <pugixml.hpp>

#include <cmath>

#include "core/ClassBuilder.h"
#include "util/Template.h"

namespace ui::button {

using namespace brindle;

// The fields of one of the two drawings, so that the setters share their steps.
struct Button::Drawing {
  // References into the button: a Drawing passed by value still writes to the button's own fields,
  // and must not outlive it.
  Value& text;
  svg::SVGDataPtr& data;
  svg::SVGRendererPtr& renderer;
  double& border;
  display::DisplayObjectPtr& sprite;
  double& minWidth;
  double& minHeight;
};

// The order must follow the members of Drawing. Border, minWidth and minHeight are all doubles, so
// swapping them would still compile.
Button::Drawing Button::normal() {
  return {svg, svgData, svgRenderer, svgBorder, svgSprite, svgMinWidth, svgMinHeight};
}

Button::Drawing Button::toggled() {
  return {svgToggle,       svgToggleData,     svgToggleRenderer, svgToggleBorder,
          svgToggleSprite, svgToggleMinWidth, svgToggleMinHeight};
}

// Scripts that set width or height go through the setters and get a redraw; writing _width,
// _height or toggleMode sets the bare field, and the picture follows at the next redraw.
const ClassInfo& Button::staticClassInfo() {
  static const ClassInfo info =
      ClassBuilder<Button>("ui.button.Button")
          .base<display::Sprite>()
          .constructor([](Args a) -> ObjectPtr { return Button::create(arg<Value>(a, 0)); })
          .field("_width", &Button::_width)
          .field("_height", &Button::_height)
          .field("toggleMode", &Button::toggleMode)
          .property(
              "toggle", [](Button& b) { return b.toggle; }, &Button::set_toggle)
          .property(
              "borderColor", [](Button& b) { return b.borderColor; }, &Button::set_borderColor)
          .property(
              "borderThick", [](Button& b) { return b.borderThick; }, &Button::set_borderThick)
          .property(
              "backgroundAlpha", [](Button& b) { return b.backgroundAlpha; },
              &Button::set_backgroundAlpha)
          .field("svgTemplateContext", &Button::svgTemplateContext)
          .field("svgData", &Button::svgData)
          .field("svgRenderer", &Button::svgRenderer)
          .field("svgBorder", &Button::svgBorder)
          .field("svgSprite", &Button::svgSprite)
          .field("svgMinWidth", &Button::svgMinWidth)
          .field("svgMinHeight", &Button::svgMinHeight)
          .property(
              "svg", [](Button& b) { return b.svg; }, &Button::set_svg)
          .field("svgToggleData", &Button::svgToggleData)
          .field("svgToggleRenderer", &Button::svgToggleRenderer)
          .field("svgToggleBorder", &Button::svgToggleBorder)
          .field("svgToggleSprite", &Button::svgToggleSprite)
          .field("svgToggleMinWidth", &Button::svgToggleMinWidth)
          .field("svgToggleMinHeight", &Button::svgToggleMinHeight)
          .property(
              "svgToggle", [](Button& b) { return b.svgToggle; }, &Button::set_svgToggle)
          .field("preventDraving", &Button::preventDraving)
          .property("width", &Button::get_width, &Button::set_width)
          .property("height", &Button::get_height, &Button::set_height)
          .method("draw", &Button::draw)
          .method("renderSVG", &Button::renderSVG)
          .method("centerSvg", &Button::centerSvg)
          .method("getSVGXML", &Button::getSVGXML)
          .method("destroy", &Button::destroy)
          .build();
  return info;
}

Button::Button(Value context) {
  buttonMode = true;
  mouseChildren = false;  // the button itself is the target of every click on it
  // Keeps the setters below from drawing in the constructor; create() makes the first draw.
  preventDraving = true;
  set_borderThick(2);
  set_borderColor(0);
  set_backgroundAlpha(0);
  preventDraving = false;
  svgTemplateContext = std::move(context);
}

ButtonPtr Button::create(Value context) {
  auto button = std::make_shared<Button>(std::move(context));
  // The button owns its listener, so a shared pointer held here would form a cycle and keep the
  // button alive. toggleMode is tested at each click, so it may be switched on later.
  std::weak_ptr<Button> weak = button;
  button->addEventListener("click", fn([weak](const Value&) {
                             auto self = weak.lock();
                             if (self && self->toggleMode) self->set_toggle(!self->toggle);
                           }));
  button->draw();
  return button;
}

// Clears first, so that the new rectangle replaces the old one. A thickness of 0 or less sets no
// line style, which leaves the rectangle without an outline.
void Button::draw() {
  if (preventDraving) return;
  Value g = graphics();
  callMember(g, "clear", {});
  if (borderThick > 0) {
    const Value line[] = {borderThick, borderColor, 1.0, false, "openGL", "square"};
    callMember(g, "lineStyle", line);
  }
  const Value fill[] = {0xFFFFFF, backgroundAlpha};
  callMember(g, "beginFill", fill);
  const Value rect[] = {0, 0, _width, _height};
  callMember(g, "drawRect", rect);
  callMember(g, "endFill", {});
}

int64_t Button::set_borderColor(int64_t v) {
  if (v != borderColor) {
    borderColor = v;
    draw();
  }
  return v;
}

double Button::set_borderThick(double v) {
  if (v != borderThick) {
    borderThick = v;
    draw();
  }
  return v;
}

double Button::set_backgroundAlpha(double v) {
  if (v != backgroundAlpha) {
    backgroundAlpha = v;
    draw();
  }
  return v;
}

// Width and height also change the room for the drawing, so the SVG is fitted again before the
// rectangle is redrawn; the colour and border setters redraw the rectangle alone.
double Button::set_width(double v) {
  if (v != _width) {
    _width = v;
    renderSVG();
    draw();
  }
  return v;
}

double Button::set_height(double v) {
  if (v != _height) {
    _height = v;
    renderSVG();
    draw();
  }
  return v;
}

// Outside toggleMode the flag still changes, but renderSVG() goes on showing the normal drawing.
bool Button::set_toggle(bool v) {
  if (v != toggle) {
    toggle = v;
    renderSVG();
    draw();
  }
  return v;
}

// The parsed document serves only as a check and is dropped; the caller gets the expanded text.
// Text that does not parse throws an Error with the parser's reason.
std::string Button::getSVGXML(const std::string& text) const {
  std::string expanded = Template(text).execute(svgTemplateContext);
  pugi::xml_document doc;
  pugi::xml_parse_result parsed = doc.load_string(expanded.c_str());
  if (!parsed) throw Error(std::string("Invalid SVG document: ") + parsed.description());
  return expanded;
}

// Replaces one drawing: the old sprite leaves the display list before the new one is made, and a
// null text leaves the button without that drawing. Setting the same text again does nothing.
Value Button::setDrawing(Drawing d, const Value& v, bool visible) {
  if (same(v, d.text)) return v;
  d.text = v;
  if (d.sprite) {
    removeChild(d.sprite);
    d.sprite = nullptr;
  }
  if (!d.text.isNull()) {
    d.data = std::make_shared<svg::SVGData>();
    // The drawing is a square fitted to the shorter side less the border on both sides, rounded to
    // the nearest whole number: 60 by 40 with border 1 gives 40 - 2 = 38.
    double size = std::floor(std::min(_width, _height) - 2 * d.border + 0.5);
    d.data->load(getSVGXML(d.text.toString()), false, size, size);
    d.renderer = std::make_shared<svg::SVGRenderer>(d.data);
    d.sprite = d.renderer->render();
    d.minWidth = d.renderer->width();
    d.minHeight = d.renderer->height();
    d.sprite->setVisible(visible);
    // centerSvg() reads the button's fields, so the sprite and its size must be stored through the
    // references by now.
    centerSvg();
    addChild(d.sprite);
  } else {
    // Documents run no scripts, so there is no engine to end here.
    d.renderer = nullptr;
    d.data = nullptr;
  }
  draw();
  return v;
}

Value Button::set_svg(const Value& v) {
  // This condition is the exact opposite of the one in set_svgToggle(), so one drawing at most is
  // visible: with toggleMode on and toggle off, it is the normal one.
  return setDrawing(normal(), v, !toggleMode || !toggle);
}

Value Button::set_svgToggle(const Value& v) {
  return setDrawing(toggled(), v, toggleMode && toggle);
}

void Button::renderSVG() {
  bool showToggled = toggleMode && toggle;
  Drawing shown = showToggled ? toggled() : normal();
  Drawing hidden = showToggled ? normal() : toggled();
  // Hidden before the early return, so a state without a drawing shows the bare rectangle and not
  // the other state's picture.
  if (hidden.sprite) hidden.sprite->setVisible(false);
  if (!shown.data) {
    centerSvg();
    return;
  }
  if (shown.sprite) shown.sprite->setVisible(true);
  double size = std::floor(std::min(_width, _height) - 2 * shown.border + 0.5);
  // The data takes the new size first, as renderAgain() draws from it.
  shown.data->resize(size, size);
  if (shown.renderer) shown.renderer->renderAgain();
  centerSvg();
}

void Button::centerSvg() {
  if (svgSprite) {
    // Half of the space left over goes on each side: a width of 60 and a drawing 38 wide give x =
    // 11. An unset drawing has no sprite and is passed over.
    svgSprite->setX((_width - svgMinWidth) * 0.5);
    svgSprite->setY((_height - svgMinHeight) * 0.5);
  }
  if (svgToggleSprite) {
    svgToggleSprite->setX((_width - svgToggleMinWidth) * 0.5);
    svgToggleSprite->setY((_height - svgToggleMinHeight) * 0.5);
  }
}

void Button::destroy() {
  // Stays set for good: the two null drawings below end in draw(), which would otherwise paint the
  // rectangle again after the clear.
  preventDraving = true;
  callMember(Value(graphics()), "clear", {});
  removeAllEvents(true, Value());
  if (auto p = parent())
    p->removeChild(std::static_pointer_cast<display::DisplayObject>(shared_from_this()));
  set_svg(Value());
  set_svgToggle(Value());
}

}  // namespace ui::button
