// What text costs: laying out a field again after its text changed, against drawing it once its
// layout is kept. A frame in which no text changed pays only the drawing.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/display/text/Font.h"
#include "platform/display/window/Lib.h"
#include "platform/display/text/TextField.h"

namespace {

using namespace brindle::display;

const std::string kParagraph =
    "The display list draws text laid out by Pango. A field keeps its layout until its text, a "
    "format, its box or the set of fonts changes, so that a frame in which nothing changed "
    "costs no layout at all. ";

TextFieldPtr paragraphField(int copies) {
  Font::loadFontFile("assets/fonts/DejaVuSansMono.ttf");
  auto tf = std::make_shared<TextField>();
  auto f = std::make_shared<TextFormat>();
  f->font = "DejaVu Sans Mono";
  f->size = 12;
  tf->setDefaultTextFormat(f);
  tf->setMultiline(true);
  tf->setWordWrap(true);
  tf->setWidth(400);
  tf->setAutoSize("left");
  std::string text;
  for (int i = 0; i < copies; ++i) text += kParagraph;
  tf->setText(text);
  return tf;
}

// Setting the text and reading its height: one full layout per iteration.
void BM_TextFieldLayout(benchmark::State& state) {
  auto tf = paragraphField(int(state.range(0)));
  std::string text = tf->text();
  for (auto _ : state) {
    tf->setText(text);
    benchmark::DoNotOptimize(tf->textHeight());
  }
  state.counters["lines"] = tf->numLines();
}
BENCHMARK(BM_TextFieldLayout)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

// Drawing the stage with the field on it; the layout is kept from the first frame.
void BM_TextFieldDraw(benchmark::State& state) {
  auto tf = paragraphField(int(state.range(0)));
  Lib::stage()->addChild(tf);
  Lib::renderNow();
  for (auto _ : state) Lib::renderNow();
  Lib::stage()->removeChild(tf);
  state.counters["lines"] = tf->numLines();
}
BENCHMARK(BM_TextFieldDraw)->Arg(1)->Arg(10)->Unit(benchmark::kMicrosecond);

// Drawing the empty stage, for the cost of the frame itself.
void BM_EmptyStageDraw(benchmark::State& state) {
  for (auto _ : state) Lib::renderNow();
}
BENCHMARK(BM_EmptyStageDraw)->Unit(benchmark::kMicrosecond);

}  // namespace
