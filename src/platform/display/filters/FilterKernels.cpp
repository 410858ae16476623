/*
 * Blurs, glows, shadows and colour changes, worked in place on premultiplied pixels. A blur
 * repeats boxPass, which hands padded copies of the rows and then of the columns to boxLine.
 * shadow lifts the shape's alpha into a byte plane, blurs it with blurPlane, turns plane values
 * into colours through a 256-entry table and lays them with the original pixels. The colour
 * kernels go pixel by pixel, dividing alpha out before the arithmetic and multiplying it back in
 * afterwards. Working memory comes from four per-thread buffers, so nested steps must use
 * different slots.
 */
#include "platform/display/filters/FilterKernels.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace brindle::display {

namespace {

// Slots 0 to 2 belong to boxPass (row line, column line, column result) and slot 3 to the plane of
// shadow. shadow still holds its plane while blurPlane runs boxPass, so a common slot would
// overwrite it.
std::vector<uint8_t>& scratch(int which) {
  thread_local std::vector<uint8_t> buffers[4];
  return buffers[which];
}

// Old contents stay in the buffer, so callers must fill what they read. A larger request may move
// the buffer and leave earlier pointers into the same slot dangling.
uint8_t* scratchBytes(int which, size_t n) {
  auto& b = scratch(which);
  if (b.size() < n) b.resize(n);
  return b.data();
}

// Running sums over `count` samples of C interleaved channels spaced `step` bytes apart;
// `line` is the source with `r` samples of padding on both sides, `out` the destination.
template <int C>
void boxLine(const uint8_t* line, uint8_t* out, int count, int step, int r) {
  // Dividing by the window size n becomes a multiplication by 2^32 / n, with 2^31 added for
  // rounding. For r = 1 and three samples of 255, the sum 765 times 1431655765, rounded and
  // shifted, gives 255 again.
  const int n = 2 * r + 1;
  const uint64_t inv = (uint64_t(1) << 32) / static_cast<uint64_t>(n);
  uint32_t sum[C] = {};
  // Primes the sums with all but the last sample of the first window; the loop below then adds
  // one, writes, and drops the oldest.
  for (int i = 0; i < n - 1; ++i) {
    for (int c = 0; c < C; ++c) sum[c] += line[i * C + c];
  }
  for (int i = 0; i < count; ++i) {
    const uint8_t* enter = line + (i + n - 1) * C;
    for (int c = 0; c < C; ++c) {
      sum[c] += enter[c];
      out[static_cast<size_t>(i) * step + c] =
          static_cast<uint8_t>((sum[c] * inv + (uint64_t(1) << 31)) >> 32);
      sum[c] -= line[i * C + c];
    }
  }
}

// One pass across every row, then one down every column (through a copy of the columns as
// rows of a transposed scratch, so that both passes read memory in order).
template <int C>
void boxPass(uint8_t* data, int width, int height, size_t strideBytes, int rx, int ry,
             uint8_t outside) {
  if (rx > 0) {
    // The row is copied because boxLine writes over it while it still has to subtract the old
    // samples.
    uint8_t* line = scratchBytes(0, static_cast<size_t>(width + 2 * rx) * C);
    for (int y = 0; y < height; ++y) {
      uint8_t* row = data + y * strideBytes;
      std::memset(line, outside, static_cast<size_t>(rx) * C);
      std::memcpy(line + rx * C, row, static_cast<size_t>(width) * C);
      std::memset(line + (rx + width) * C, outside, static_cast<size_t>(rx) * C);
      boxLine<C>(line, row, width, C, rx);
    }
  }
  if (ry > 0) {
    // Columns are gathered into padded lines, summed, and written back down the column.
    uint8_t* line = scratchBytes(1, static_cast<size_t>(height + 2 * ry) * C);
    uint8_t* out = scratchBytes(2, static_cast<size_t>(height) * C);
    for (int x = 0; x < width; ++x) {
      std::memset(line, outside, static_cast<size_t>(ry) * C);
      for (int y = 0; y < height; ++y) {
        std::memcpy(line + (ry + y) * C, data + y * strideBytes + x * C, C);
      }
      std::memset(line + (ry + height) * C, outside, static_cast<size_t>(ry) * C);
      boxLine<C>(line, out, height, C, ry);
      for (int y = 0; y < height; ++y) std::memcpy(data + y * strideBytes + x * C, out + y * C, C);
    }
  }
}

uint32_t premultiply(uint32_t a, uint32_t r, uint32_t g, uint32_t b) {
  auto m = [a](uint32_t c) { return (c * a + 127) / 255; };
  return (a << 24) | (m(r) << 16) | (m(g) << 8) | m(b);
}

}  // namespace

int FilterKernels::radiusOf(double blur) {
  // A blur of 1 or less, NaN or infinity means no blur. 6 gives radius 3, and finite values from
  // 255 up give 127, since the half is truncated.
  if (!std::isfinite(blur) || blur <= 1) return 0;
  return static_cast<int>(std::min(blur, 255.0) / 2);
}

int FilterKernels::passesOf(int quality) { return std::clamp(quality, 0, 15); }

void FilterKernels::blur(const PixelView& p, int rx, int ry, int passes) {
  if (p.width <= 0 || p.height <= 0) return;
  for (int i = 0; i < passes; ++i) {
    // The stride counts pixels, hence the 4 for bytes. All four channels are averaged alike, so a
    // colour that starts at or below its alpha stays there.
    boxPass<4>(reinterpret_cast<uint8_t*>(p.data), p.width, p.height, size_t(p.stride) * 4, rx, ry,
               0);
  }
}

void FilterKernels::blurPlane(uint8_t* plane, int width, int height, int rx, int ry, int passes,
                              uint8_t outside) {
  if (width <= 0 || height <= 0) return;
  for (int i = 0; i < passes; ++i) boxPass<1>(plane, width, height, size_t(width), rx, ry, outside);
}

void FilterKernels::shadow(const PixelView& p, const Shadow& s) {
  const int w = p.width, h = p.height;
  if (w <= 0 || h <= 0) return;
  // The alpha of the shape, moved by the offset; an inner shadow works on what is not the
  // shape, and what lies beyond the pixels is not the shape.
  uint8_t* plane = scratchBytes(3, static_cast<size_t>(w) * h);
  const uint8_t outside = s.inner ? 255 : 0;
  for (int y = 0; y < h; ++y) {
    uint8_t* out = plane + static_cast<size_t>(y) * w;
    // Looking back by the offset moves the shadow down for a positive dy, and right for a positive
    // dx.
    int sy = y - s.dy;
    if (sy < 0 || sy >= h) {
      std::memset(out, outside, w);
      continue;
    }
    const uint32_t* src = p.row(sy);
    for (int x = 0; x < w; ++x) {
      int sx = x - s.dx;
      if (sx < 0 || sx >= w) {
        out[x] = outside;
        continue;
      }
      auto a = static_cast<uint8_t>(src[sx] >> 24);
      out[x] = s.inner ? static_cast<uint8_t>(255 - a) : a;
    }
  }
  blurPlane(plane, w, h, s.rx, s.ry, s.passes, outside);

  const double strength = std::isfinite(s.strength) ? std::clamp(s.strength, 0.0, 255.0) : 0;
  const double alpha = std::isfinite(s.alpha) ? std::clamp(s.alpha, 0.0, 1.0) : 0;
  const uint32_t cr = (s.color >> 16) & 255, cg = (s.color >> 8) & 255, cb = s.color & 255;
  // The glow's alpha for each plane value, and its premultiplied pixel.
  uint32_t glowOf[256];
  // Strength saturates before alpha scales: with strength 2 and alpha 0.5, a plane value of 100
  // gives 100, while 200 is capped at 255 and gives 128.
  for (int v = 0; v < 256; ++v) {
    double a = std::min(255.0, v * strength) * alpha;
    glowOf[v] = premultiply(static_cast<uint32_t>(std::lround(a)), cr, cg, cb);
  }
  auto scale = [](uint32_t px, uint32_t k) {  // every channel times k / 255
    if (k == 255) return px;
    if (k == 0) return 0u;
    auto c = [k](uint32_t v) { return (v * k + 127) / 255; };
    return (c(px >> 24) << 24) | (c((px >> 16) & 255) << 16) | (c((px >> 8) & 255) << 8) |
           c(px & 255);
  };
  auto add = [](uint32_t a, uint32_t b) {
    auto c = [](uint32_t x, uint32_t y) { return std::min(255u, x + y); };
    return (c(a >> 24, b >> 24) << 24) | (c((a >> 16) & 255, (b >> 16) & 255) << 16) |
           (c((a >> 8) & 255, (b >> 8) & 255) << 8) | c(a & 255, b & 255);
  };
  for (int y = 0; y < h; ++y) {
    uint32_t* row = p.row(y);
    const uint8_t* pl = plane + static_cast<size_t>(y) * w;
    for (int x = 0; x < w; ++x) {
      // Pixels can be overwritten here because the alpha that an offset shadow needs from other
      // rows is already in the plane.
      uint32_t src = row[x], sa = src >> 24;
      uint32_t glow = glowOf[pl[x]], ga = glow >> 24;
      uint32_t out;
      if (s.inner) {
        uint32_t inside = scale(glow, sa);  // the glow, kept to the shape
        if (s.knockout || s.hideObject) {
          out = inside;
        } else {  // the glow over the shape, the shape's alpha kept
          out = add(inside, scale(src, 255 - ga));
          out = (out & 0x00FFFFFFu) | (sa << 24);
        }
      } else if (s.knockout) {
        out = scale(glow, 255 - sa);
      } else if (s.hideObject) {
        out = glow;
      } else {  // the shape over its glow
        out = add(src, scale(glow, 255 - sa));
      }
      row[x] = out;
    }
  }
}

void FilterKernels::colorMatrix(const PixelView& p, const double (&m)[20]) {
  double k[20];
  for (int i = 0; i < 20; ++i) k[i] = std::isfinite(m[i]) ? m[i] : 0;
  for (int y = 0; y < p.height; ++y) {
    uint32_t* row = p.row(y);
    for (int x = 0; x < p.width; ++x) {
      uint32_t px = row[x];
      double a = px >> 24, r = 0, g = 0, b = 0;
      // A transparent pixel has no colour to recover and enters as 0. The matrix still runs on it,
      // so a positive alpha offset can make it visible.
      if (a > 0) {
        r = ((px >> 16) & 255) * 255.0 / a;
        g = ((px >> 8) & 255) * 255.0 / a;
        b = (px & 255) * 255.0 / a;
      }
      // i is where a matrix row starts: 0 red, 5 green, 10 blue, 15 alpha. The row {0.5, 0, 0, 0,
      // 10} turns a red of 200 into 110.
      auto ch = [&](int i) {
        double v = k[i] * r + k[i + 1] * g + k[i + 2] * b + k[i + 3] * a + k[i + 4];
        return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 255.0)));
      };
      row[x] = premultiply(ch(15), ch(0), ch(5), ch(10));
    }
  }
}

void FilterKernels::colorTransform(const PixelView& p, const double (&mul)[4],
                                   const double (&add)[4]) {
  double k[4], o[4];
  for (int i = 0; i < 4; ++i) {
    k[i] = std::isfinite(mul[i]) ? mul[i] : 0;
    o[i] = std::isfinite(add[i]) ? add[i] : 0;
  }
  // Only the alpha scaled: premultiplied pixels scale whole.
  const bool alphaOnly = k[0] == 1 && k[1] == 1 && k[2] == 1 && o[0] == 0 && o[1] == 0 &&
                         o[2] == 0 && o[3] == 0 && k[3] >= 0 && k[3] <= 1;
  // In steps of 1/256: 1 becomes 256 and leaves a byte unchanged, 0.5 becomes 128 and takes 200 to
  // 100. alphaOnly stops at 1 because this path does not clamp, and a larger factor could carry
  // one channel into the next.
  const auto scaleBy = static_cast<uint32_t>(std::lround(k[3] * 256));
  for (int y = 0; y < p.height; ++y) {
    uint32_t* row = p.row(y);
    for (int x = 0; x < p.width; ++x) {
      uint32_t px = row[x];
      uint32_t a = px >> 24;
      // Skipping alpha 0 avoids a division by it and keeps an alpha offset from filling the empty
      // area around a shape.
      if (a == 0) continue;
      if (alphaOnly) {
        auto c = [scaleBy](uint32_t v) { return (v * scaleBy + 128) >> 8; };
        row[x] = (c(a) << 24) | (c((px >> 16) & 255) << 16) | (c((px >> 8) & 255) << 8) | c(px & 255);
        continue;
      }
      double chan[4] = {((px >> 16) & 255) * 255.0 / a, ((px >> 8) & 255) * 255.0 / a,
                        (px & 255) * 255.0 / a, static_cast<double>(a)};
      uint32_t out[4];
      for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<uint32_t>(std::lround(std::clamp(chan[i] * k[i] + o[i], 0.0, 255.0)));
      }
      row[x] = premultiply(out[3], out[0], out[1], out[2]);
    }
  }
}

}  // namespace brindle::display
