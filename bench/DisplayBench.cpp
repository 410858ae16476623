// What one frame of the 800 by 600 stage costs when it is full of moving 32 by 32 sprites, drawn
// as Bitmap display objects or as tiles of one Tilesheet, and when it holds many vector shapes.
// A frame rate of 60 leaves 16.7 ms a frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "platform/display/drawing/Bitmap.h"
#include "platform/display/drawing/BitmapData.h"
#include "platform/display/displaylist/DisplayObjectContainer.h"
#include "platform/display/displaylist/Sprite.h"

#include "platform/display/window/Lib.h"
#include "platform/display/drawing/Tilesheet.h"

namespace {

using namespace brindle::display;

// A 32 by 32 sprite with a soft round edge, so that blending is part of the cost.
BitmapDataPtr spriteImage() {
  auto b = std::make_shared<BitmapData>(32, 32, true, 0);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 32; ++x) {
      double d = std::hypot(x - 15.5, y - 15.5);
      // The pixel centre of the image is at 15.5, so alpha is full up to 15 pixels from it and
      // falls to zero at 16. Pixel (0, 15) lies 15.508 away, which gives 0.492 and an alpha byte
      // of 125; the corners, about 21.9 away, clamp to 0.
      double a = std::clamp(16 - d, 0.0, 1.0);
      b->setPixel32(x, y, uint32_t(a * 255) << 24 | 0x3080F0);
    }
  }
  return b;
}

// A sprite's top left corner, bouncing inside the stage: 768 is 800 - 32 and 568 is 600 - 32. The
// test follows the move, so a corner may stand outside by less than one step: from 767 with dx 2
// it reaches 769, dx turns to -2, and the next step returns it to 767.
struct Mover {
  double x, y, dx, dy;
  void step() {
    x += dx, y += dy;
    if (x < 0 || x > 768) dx = -dx;
    if (y < 0 || y > 568) dy = -dy;
  }
};

// The fixed seed gives the same start positions and speeds for the same count, so the benchmarks
// here move their sprites alike. The braces evaluate the four draws from left to right, which
// keeps that order fixed too.
std::vector<Mover> movers(size_t n) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> px(0, 768), py(0, 568), v(-3, 3);
  std::vector<Mover> out(n);
  for (auto& m : out) m = {px(rng), py(rng), v(rng), v(rng)};
  return out;
}

void BM_MovingBitmaps(benchmark::State& state) {
  auto image = spriteImage();
  auto layer = std::make_shared<Sprite>();
  auto ms = movers(size_t(state.range(0)));
  std::vector<BitmapPtr> bitmaps;
  for (size_t i = 0; i < ms.size(); ++i) {
    bitmaps.push_back(std::make_shared<Bitmap>(image));
    layer->addChild(bitmaps.back());
  }
  // The layer has to be on the stage for the rendered frames to include it, and it is taken off
  // after the loop so that the next benchmark doesn't draw these sprites as well.
  Lib::current()->addChild(layer);
  for (auto _ : state) {
    for (size_t i = 0; i < ms.size(); ++i) {
      ms[i].step();
      bitmaps[i]->setX(ms[i].x), bitmaps[i]->setY(ms[i].y);
    }
    Lib::renderNow();
  }
  Lib::current()->removeChild(layer);
  // A rate counter is divided by the measured time, so the iteration count becomes frames per
  // second.
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MovingBitmaps)->Arg(1000)->Arg(4000)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_MovingTiles(benchmark::State& state) {
  auto sheet = std::make_shared<Tilesheet>(spriteImage());
  // The one tile, with index 0, covers the whole image.
  sheet->addTileRect(std::make_shared<Rectangle>(0, 0, 32, 32));
  auto layer = std::make_shared<Sprite>();
  Lib::current()->addChild(layer);
  auto ms = movers(size_t(state.range(0)));
  // Three numbers a tile: x, y and the tile index. The vector keeps its size and is overwritten in
  // place, so filling it allocates nothing inside the timed loop.
  std::vector<double> data(ms.size() * 3);
  for (auto _ : state) {
    for (size_t i = 0; i < ms.size(); ++i) {
      ms[i].step();
      data[3 * i] = ms[i].x, data[3 * i + 1] = ms[i].y, data[3 * i + 2] = 0;
    }
    // Clearing first keeps the tiles of earlier frames from piling up in the same graphics.
    layer->graphics()->clear();
    sheet->drawTiles(layer->graphics(), data);
    Lib::renderNow();
  }
  Lib::current()->removeChild(layer);
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MovingTiles)->Arg(1000)->Arg(4000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Turned and scaled tiles: every one is resampled.
void BM_TurningTiles(benchmark::State& state) {
  auto sheet = std::make_shared<Tilesheet>(spriteImage());
  // The point (16, 16) is the middle of the 32 by 32 tile, so the tile turns about its centre.
  sheet->addTileRect(std::make_shared<Rectangle>(0, 0, 32, 32),
                     std::make_shared<brindle::display::Point>(16, 16));
  auto layer = std::make_shared<Sprite>();
  Lib::current()->addChild(layer);
  auto ms = movers(size_t(state.range(0)));
  // Five numbers a tile, because the scale and rotation flags passed to drawTiles each add one
  // after x, y and the index. Flags and stride must change together.
  std::vector<double> data(ms.size() * 5);
  double angle = 0;
  for (auto _ : state) {
    angle += 0.05;
    for (size_t i = 0; i < ms.size(); ++i) {
      ms[i].step();
      double* d = &data[5 * i];
      // Adding the tile's number gives neighbours different angles in the same frame, while the
      // shared angle moves all of them on by 0.05 a frame.
      d[0] = ms[i].x, d[1] = ms[i].y, d[2] = 0, d[3] = 1.2, d[4] = angle + double(i);
    }
    layer->graphics()->clear();
    sheet->drawTiles(layer->graphics(), data, true,
                     Tilesheet::TILE_SCALE | Tilesheet::TILE_ROTATION);
    Lib::renderNow();
  }
  Lib::current()->removeChild(layer);
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_TurningTiles)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

// Vector shapes redrawn every frame: filled and outlined circles.
void BM_VectorShapes(benchmark::State& state) {
  auto layer = std::make_shared<Sprite>();
  Lib::current()->addChild(layer);
  auto ms = movers(size_t(state.range(0)));
  for (auto _ : state) {
    auto& g = *layer->graphics();
    g.clear();
    // Set again after the clear, and then shared by all circles of the frame.
    g.lineStyle(2, 0x203040);
    for (auto& m : ms) {
      m.step();
      g.beginFill(0xF08030, 0.8);
      // Adding 16 turns the mover's corner into the centre of its 32 by 32 box. Radius 14 and half
      // of the 2 pixel line reach 15, so the outline stays inside the box.
      g.drawCircle(m.x + 16, m.y + 16, 14);
      g.endFill();
    }
    Lib::renderNow();
  }
  Lib::current()->removeChild(layer);
  state.counters["fps"] =
      benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VectorShapes)->Arg(500)->Arg(2000)->Unit(benchmark::kMillisecond);

}  // namespace
