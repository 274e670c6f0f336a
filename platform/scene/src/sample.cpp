/*
 * Redraws an image into a new device-pixel surface by mapping pixel centres through the inverse
 * transform and reading texels there. A Reader over the image's bytes picks the nearest texel or
 * blends four, and the high filter averages a grid of such blends where the image shrinks. Colours
 * stay premultiplied floats from load to store, so transparent texels do not bleed colour into
 * their neighbours.
 */
#include "sample.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "pixel.hpp"

namespace scene::sample {

namespace {

// Folds an index into 0..n-1; n must be positive. With n = 4, index -1 becomes 0 under Pad, 3
// under Repeat and 0 under Reflect, and index 5 becomes 3, 1 and 2. The added n and second modulo
// are there because % keeps the sign of i.
long wrap(long i, long n, Extend e) {
  switch (e) {
    case Extend::Pad: return std::clamp(i, 0L, n - 1);
    case Extend::Repeat: return ((i % n) + n) % n;
    case Extend::Reflect: {
      const long m = ((i % (2 * n)) + 2 * n) % (2 * n);
      return m < n ? m : 2 * n - 1 - m;
    }
  }
  return 0;
}

// Clamped before the cast, since converting a double beyond the range of long is undefined.
long coord(double v) { return static_cast<long>(std::clamp(std::floor(v), -1e9, 1e9)); }

// Borrows the image's bytes: the surface must outlive the reader and be flushed before its pixels
// are read.
class Reader {
 public:
  Reader(cairo_surface_t* image, const Sampling& how)
      : how_(how),
        w_(cairo_image_surface_get_width(image)),
        h_(cairo_image_surface_get_height(image)),
        data_(cairo_image_surface_get_data(image)),
        stride_(cairo_image_surface_get_stride(image)) {}

  px::Premul texel(long x, long y) const {
    if (x < 0 || y < 0 || x >= w_ || y >= h_) {
      if (how_.clear_outside) return {};
      x = wrap(x, w_, how_.x_extend);
      y = wrap(y, h_, how_.y_extend);
    }
    return px::load(reinterpret_cast<const std::uint32_t*>(data_ + y * stride_)[x]);
  }

  px::Premul nearest(Point q) const { return texel(coord(q.x), coord(q.y)); }

  px::Premul bilinear(Point q) const {
    // Texel centres lie at half-integers: q.x = 3.25 gives fx = 2.75, so texel 2 weighs 0.25 and
    // texel 3 weighs 0.75.
    const double fx = q.x - 0.5, fy = q.y - 0.5;
    const long x0 = coord(fx), y0 = coord(fy);
    const auto u = static_cast<float>(fx - static_cast<double>(x0));
    const auto v = static_cast<float>(fy - static_cast<double>(y0));
    const px::Premul a = texel(x0, y0), b = texel(x0 + 1, y0), c = texel(x0, y0 + 1), d = texel(x0 + 1, y0 + 1);
    auto mix = [&](float pa, float pb, float pc, float pd) {
      return (pa * (1 - u) + pb * u) * (1 - v) + (pc * (1 - u) + pd * u) * v;
    };
    return {mix(a.r, b.r, c.r, d.r), mix(a.g, b.g, c.g, d.g), mix(a.b, b.b, c.b, d.b), mix(a.a, b.a, c.a, d.a)};
  }

 private:
  Sampling how_;
  long w_, h_;
  const unsigned char* data_;
  long stride_;
};

// Bilinear samples per device pixel along each axis for the high filter:
// one per two image pixels the device pixel spans (each sample reads two),
// up to 8. Bilinear samples move smoothly with their place, so a picture
// sampled at a phase that differs by rounding differs by as little.
int footprint(double texels) { return static_cast<int>(std::clamp(std::ceil(texels / 2 - 1e-9), 1.0, 8.0)); }

}  // namespace

bool whole_pixel_shift(const Affine& inv) {
  const auto& m = inv.m;
  return m[0] == 1.0 && m[1] == 0.0 && m[2] == 0.0 && m[3] == 1.0 && std::floor(m[4]) == m[4] &&
         std::floor(m[5]) == m[5] && std::abs(m[4]) < 1e9 && std::abs(m[5]) < 1e9;
}

cairo_surface_t* resample(cairo_surface_t* image, int x0, int y0, int w, int h, const Affine& inv,
                          const Sampling& how) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(w, 1), std::max(h, 1));
  // Cairo reports failure through the status of the surface it returns, which still has to be
  // destroyed.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_flush(image);
  cairo_surface_flush(s);
  const Reader read(image, how);
  unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  // The high filter's grid: the device pixel's footprint in image pixels.
  const int nx = how.quality == ImageQuality::High ? footprint(std::hypot(inv.m[0], inv.m[1])) : 1;
  // The length in image pixels of one device step down: a step of 6 texels gives 3 samples.
  const int ny = how.quality == ImageQuality::High ? footprint(std::hypot(inv.m[2], inv.m[3])) : 1;
  const float share = 1.0f / static_cast<float>(nx * ny);
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(data + static_cast<std::ptrdiff_t>(y) * stride);
    for (int x = 0; x < w; ++x) {
      const double cx = x0 + x + 0.5, cy = y0 + y + 0.5;
      if (how.quality == ImageQuality::Low) {
        row[x] = px::store(read.nearest(inv * Point{cx, cy}));
        continue;
      }
      if (nx == 1 && ny == 1) {
        row[x] = px::store(read.bilinear(inv * Point{cx, cy}));
        continue;
      }
      px::Premul sum;
      for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) {
          // The samples are spread evenly about the centre: with nx = 2 they lie at -0.25 and
          // +0.25.
          const px::Premul p =
              read.bilinear(inv * Point{cx + (i + 0.5) / nx - 0.5, cy + (j + 0.5) / ny - 0.5});
          sum = {sum.r + p.r, sum.g + p.g, sum.b + p.b, sum.a + p.a};
        }
      }
      row[x] = px::store({sum.r * share, sum.g * share, sum.b * share, sum.a * share});
    }
  }
  // Cairo must be told of pixels written directly, or it may go on using what it held before.
  cairo_surface_mark_dirty(s);
  return s;
}

}  // namespace scene::sample
