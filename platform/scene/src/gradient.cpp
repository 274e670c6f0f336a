/*
 * Finds the colour of a gradient at a point, in steps a caller chains. parameter turns a point
 * into the gradient's t, or into nothing where the gradient does not reach; apply_extend folds t
 * into 0 to 1; color_at mixes the two stops around t. The mixing happens in a chosen colour space:
 * to_space takes both stops there, hues are aligned for the polar spaces, and from_space brings
 * the mix back to sRGB. Ramp runs color_at once for each entry of a table, so that the costly
 * conversions are done up front.
 */
#include "gradient.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace scene::grad {

namespace {

using V3 = std::array<float, 3>;

// The curve is applied to the magnitude and the sign put back, because pow of a negative base
// would give NaN. Channels outside 0 to 1 therefore survive a conversion to linear and back.
float to_linear(float c) {
  const float a = std::abs(c);
  const float v = a <= 0.04045f ? a / 12.92f : std::pow((a + 0.055f) / 1.055f, 2.4f);
  return std::copysign(v, c);
}

float to_gamma(float c) {
  const float a = std::abs(c);
  const float v = a <= 0.0031308f ? a * 12.92f : 1.055f * std::pow(a, 1.0f / 2.4f) - 0.055f;
  return std::copysign(v, c);
}

// The matrix is row-major: m[0] to m[2] give the first output component.
V3 mul(const float m[9], const V3& v) {
  return {m[0] * v[0] + m[1] * v[1] + m[2] * v[2], m[3] * v[0] + m[4] * v[1] + m[5] * v[2],
          m[6] * v[0] + m[7] * v[1] + m[8] * v[2]};
}

// Linear sRGB <-> XYZ (D65), CSS Color 4.
constexpr float kLinToXyz[9] = {0.41239080f, 0.35758434f, 0.18048079f, 0.21263901f, 0.71516868f,
                                0.07219232f, 0.01933082f, 0.11919478f, 0.95053215f};
// Inverse of kLinToXyz. The matrices here come in such pairs, so changing one without the other
// shifts colours on the round trip through to_space and from_space.
constexpr float kXyzToLin[9] = {3.24096994f, -1.53738318f, -0.49861076f, -0.96924364f, 1.8759675f,
                                0.04155506f, 0.05563008f, -0.20397696f, 1.05697151f};
// Bradford D65 <-> D50.
constexpr float kD65ToD50[9] = {1.0479298f, 0.0229468f, -0.0501922f, 0.0296278f, 0.9904344f,
                                -0.0170738f, -0.0092430f, 0.0150551f, 0.7518742f};
constexpr float kD50ToD65[9] = {0.9554734f, -0.0230985f, 0.0632593f, -0.0283697f, 1.0099956f,
                                0.0210414f, 0.0123140f, -0.0205077f, 1.3303659f};
// The D50 white as XYZ with Y = 1, worked out from its chromaticity (0.3457, 0.3585): about 0.964,
// 1, 0.825.
constexpr float kD50[3] = {0.3457f / 0.3585f, 1.0f, (1.0f - 0.3457f - 0.3585f) / 0.3585f};

// Oklab (Björn Ottosson), from linear sRGB.
constexpr float kLinToLms[9] = {0.4122214708f, 0.5363325363f, 0.0514459929f, 0.2119034982f, 0.6806995451f,
                                0.1073969566f, 0.0883024619f, 0.2817188376f, 0.6299787005f};
constexpr float kLmsToOklab[9] = {0.2104542553f, 0.7936177850f, -0.0040720468f, 1.9779984951f,
                                  -2.4285922050f, 0.4505937099f, 0.0259040371f, 0.7827717662f,
                                  -0.8086757660f};
constexpr float kOklabToLms[9] = {1.0f, 0.3963377774f, 0.2158037573f, 1.0f, -0.1055613458f,
                                  -0.0638541728f, 1.0f, -0.0894841775f, -1.2914855480f};
constexpr float kLmsToLin[9] = {4.0767416621f, -3.3077115913f, 0.2309699292f, -1.2684380046f,
                                2.6097574011f, -0.3413193965f, -0.0041960863f, -0.7034186147f,
                                1.7076147010f};

// Lab is relative to D50, so the D65 colour is adapted before dividing by the white. White then
// has all three f equal to 1, which gives L = 100 and a = b = 0.
V3 lab_from_lin(const V3& lin) {
  const V3 xyz = mul(kD65ToD50, mul(kLinToXyz, lin));
  constexpr float e = 216.0f / 24389.0f, k = 24389.0f / 27.0f;
  float f[3];
  for (int i = 0; i < 3; ++i) {
    const float v = xyz[static_cast<std::size_t>(i)] / kD50[i];
    // Below e a straight line replaces the cube root, whose slope grows without bound near zero.
    f[i] = v > e ? std::cbrt(v) : (k * v + 16.0f) / 116.0f;
  }
  return {116.0f * f[1] - 16.0f, 500.0f * (f[0] - f[1]), 200.0f * (f[1] - f[2])};
}

V3 lin_from_lab(const V3& lab) {
  constexpr float e = 216.0f / 24389.0f, k = 24389.0f / 27.0f;
  const float f1 = (lab[0] + 16.0f) / 116.0f;
  const float f0 = lab[1] / 500.0f + f1;
  const float f2 = f1 - lab[2] / 200.0f;
  // Undoes the two-piece curve of lab_from_lin: the cube tells which piece the value came from.
  // For y the same test is made on L itself, as k * e is 8.
  const float x = f0 * f0 * f0 > e ? f0 * f0 * f0 : (116.0f * f0 - 16.0f) / k;
  const float y = lab[0] > k * e ? f1 * f1 * f1 : lab[0] / k;
  const float z = f2 * f2 * f2 > e ? f2 * f2 * f2 : (116.0f * f2 - 16.0f) / k;
  return mul(kXyzToLin, mul(kD50ToD65, V3{x * kD50[0], y * kD50[1], z * kD50[2]}));
}

V3 oklab_from_lin(const V3& lin) {
  V3 lms = mul(kLinToLms, lin);
  // cbrt accepts negative values, which out-of-gamut colours can produce here; pow with 1/3 would
  // return NaN.
  for (float& v : lms) v = std::cbrt(v);
  return mul(kLmsToOklab, lms);
}

V3 lin_from_oklab(const V3& lab) {
  V3 lms = mul(kOklabToLms, lab);
  for (float& v : lms) v = v * v * v;
  return mul(kLmsToLin, lms);
}

// Cartesian (L, a, b) -> polar (L, C, h°); an achromatic colour has no hue
// (NaN), so it takes the other stop's hue when interpolated.
V3 to_polar(const V3& lab, float epsilon) {
  const float c = std::hypot(lab[1], lab[2]);
  // atan2 gives -180 to 180 degrees, and negative angles move up a turn: a = 0, b = -1 gives -90,
  // so 270. The epsilon test must come last, since it overwrites the hue.
  float h = std::atan2(lab[2], lab[1]) * 180.0f / std::numbers::pi_v<float>;
  if (h < 0.0f) h += 360.0f;
  if (c <= epsilon) h = std::numeric_limits<float>::quiet_NaN();
  return {lab[0], c, h};
}

V3 from_polar(const V3& lch) {
  // A missing hue is read as 0, so that NaN does not spread into a and b.
  const float h = std::isnan(lch[2]) ? 0.0f : lch[2] * std::numbers::pi_v<float> / 180.0f;
  return {lch[0], lch[1] * std::cos(h), lch[1] * std::sin(h)};
}

V3 hsl_from_srgb(const V3& c) {
  const float mx = std::max({c[0], c[1], c[2]}), mn = std::min({c[0], c[1], c[2]});
  const float l = (mx + mn) / 2.0f, d = mx - mn;
  float h = std::numeric_limits<float>::quiet_NaN(), s = 0.0f;
  if (d > 1e-6f) {
    // The test on l avoids a division by zero: channels beyond 0 to 1, such as 1.5 and 0.5, can
    // give l = 1 although they differ.
    s = (l == 0.0f || l == 1.0f) ? 0.0f : (mx - l) / std::min(l, 1.0f - l);
    // Hue is counted in sixths of a turn from the largest channel. The added 6 keeps it from going
    // negative: (1, 0, 0.5) gives -0.5 + 6 = 5.5, so 330 degrees.
    if (mx == c[0]) h = (c[1] - c[2]) / d + (c[1] < c[2] ? 6.0f : 0.0f);
    else if (mx == c[1]) h = (c[2] - c[0]) / d + 2.0f;
    else h = (c[0] - c[1]) / d + 4.0f;
    h *= 60.0f;
  }
  return {h, s, l};
}

V3 srgb_from_hsl(const V3& hsl) {
  // The double fmod wraps negative hues too, as fmod keeps the sign: -30 becomes 330. Hues past
  // 360, which fix_hues can produce, are wrapped here as well.
  const float h = std::isnan(hsl[0]) ? 0.0f : std::fmod(std::fmod(hsl[0], 360.0f) + 360.0f, 360.0f);
  const float s = hsl[1], l = hsl[2];
  // One curve serves all three channels, shifted by n. For hue 120, s = 1, l = 0.5, green has k =
  // 0 and gets 0.5 + 0.5 = 1, while red has k = 4 and gets 0.
  auto f = [&](float n) {
    const float k = std::fmod(n + h / 30.0f, 12.0f);
    const float a = s * std::min(l, 1.0f - l);
    return l - a * std::max(-1.0f, std::min({k - 3.0f, 9.0f - k, 1.0f}));
  };
  return {f(0.0f), f(8.0f), f(4.0f)};
}

V3 hwb_from_srgb(const V3& c) {
  const V3 hsl = hsl_from_srgb(c);
  const float w = std::min({c[0], c[1], c[2]});
  const float b = 1.0f - std::max({c[0], c[1], c[2]});
  return {hsl[0], w, b};
}

V3 srgb_from_hwb(const V3& hwb) {
  float w = hwb[1], b = hwb[2];
  // When white and black together fill the colour, no hue is left and their ratio gives a grey: w
  // = b = 0.6 yields 0.5. Otherwise the pure hue is squeezed into the range from w to 1 - b.
  if (w + b >= 1.0f) {
    const float g = w / (w + b);
    return {g, g, g};
  }
  V3 rgb = srgb_from_hsl({hwb[0], 1.0f, 0.5f});
  for (float& v : rgb) v = v * (1.0f - w - b) + w;
  return rgb;
}

bool is_polar(ColorSpace cs) {
  return cs == ColorSpace::Lch || cs == ColorSpace::Oklch || cs == ColorSpace::Hsl || cs == ColorSpace::Hwb;
}

// Index of the hue component.
int hue_index(ColorSpace cs) { return (cs == ColorSpace::Hsl || cs == ColorSpace::Hwb) ? 0 : 2; }

// Adjusts the two hues for the direction (CSS Color 4, hue interpolation).
void fix_hues(float& h1, float& h2, HueDirection dir) {
  if (std::isnan(h1) && std::isnan(h2)) {
    h1 = h2 = 0.0f;
    return;
  }
  // Missing hues are filled in before the difference is taken, as a NaN would fail every
  // comparison below and then spoil the mix.
  if (std::isnan(h1)) h1 = h2;
  if (std::isnan(h2)) h2 = h1;
  const float d = h2 - h1;
  // Whole turns are added to one end so that a plain linear mix travels the wanted way. Shorter
  // from 350 to 10 has d = -340, so h2 becomes 370 and the path is 20 degrees.
  switch (dir) {
    case HueDirection::Shorter:
      if (d > 180.0f) h1 += 360.0f;
      else if (d < -180.0f) h2 += 360.0f;
      break;
    case HueDirection::Longer:
      // Equal hues have d = 0 and fall into the second branch, so Longer takes them through a full
      // turn.
      if (d > 0.0f && d < 180.0f) h1 += 360.0f;
      else if (d > -180.0f && d <= 0.0f) h2 += 360.0f;
      break;
    case HueDirection::Increasing:
      if (d < 0.0f) h2 += 360.0f;
      break;
    case HueDirection::Decreasing:
      if (d > 0.0f) h1 += 360.0f;
      break;
  }
}

}  // namespace

std::array<float, 3> to_space(const Color& c, ColorSpace cs) {
  const V3 srgb{c.r, c.g, c.b};
  const V3 lin{to_linear(c.r), to_linear(c.g), to_linear(c.b)};
  switch (cs) {
    case ColorSpace::Srgb: return srgb;
    case ColorSpace::LinearSrgb: return lin;
    case ColorSpace::Lab: return lab_from_lin(lin);
    // The chroma limit follows the scale of the space: 0.15 for Lab, whose lightness runs to 100,
    // and 0.0004 for Oklab, whose lightness runs to 1.
    case ColorSpace::Lch: return to_polar(lab_from_lin(lin), 0.0015f * 100.0f);
    case ColorSpace::Oklab: return oklab_from_lin(lin);
    case ColorSpace::Oklch: return to_polar(oklab_from_lin(lin), 0.000004f * 100.0f);
    case ColorSpace::Hsl: return hsl_from_srgb(srgb);
    case ColorSpace::Hwb: return hwb_from_srgb(srgb);
  }
  return srgb;
}

// Expects the component order to_space returns. Results are not clamped, so a mix outside the sRGB
// gamut leaves with channels below 0 or above 1.
Color from_space(const std::array<float, 3>& v, float alpha, ColorSpace cs) {
  V3 srgb{};
  auto gamma = [](const V3& lin) { return V3{to_gamma(lin[0]), to_gamma(lin[1]), to_gamma(lin[2])}; };
  switch (cs) {
    case ColorSpace::Srgb: srgb = v; break;
    case ColorSpace::LinearSrgb: srgb = gamma(v); break;
    case ColorSpace::Lab: srgb = gamma(lin_from_lab(v)); break;
    case ColorSpace::Lch: srgb = gamma(lin_from_lab(from_polar(v))); break;
    case ColorSpace::Oklab: srgb = gamma(lin_from_oklab(v)); break;
    case ColorSpace::Oklch: srgb = gamma(lin_from_oklab(from_polar(v))); break;
    case ColorSpace::Hsl: srgb = srgb_from_hsl(v); break;
    case ColorSpace::Hwb: srgb = srgb_from_hwb(v); break;
  }
  return {srgb[0], srgb[1], srgb[2], alpha};
}

px::Premul color_at(std::span<const ColorStop> stops, ColorSpace cs, HueDirection dir, float t) {
  if (stops.empty()) return {};
  // Stop offsets never go back (CSS): each is at least the largest before it.
  std::size_t hi = 0;
  float prev = stops[0].offset;
  // Passes every stop at or before t, with prev as the running largest offset. For offsets 0, 0.6,
  // 0.4, 1 the third counts as 0.6. Where stops share an offset the last one wins there, which
  // makes a hard edge.
  while (hi < stops.size() && std::max(stops[hi].offset, prev) <= t) {
    prev = std::max(stops[hi].offset, prev);
    ++hi;
  }
  if (hi == 0) return px::premultiply(stops.front().color);
  if (hi == stops.size()) return px::premultiply(stops.back().color);
  const ColorStop& s0 = stops[hi - 1];
  const ColorStop& s1 = stops[hi];
  const float o0 = prev, o1 = std::max(s1.offset, prev);
  // The loop ended with o0 <= t < o1, so u lies between 0 and 1.
  const float u = o1 > o0 ? (t - o0) / (o1 - o0) : 1.0f;
  const float a0 = std::clamp(s0.color.a, 0.0f, 1.0f), a1 = std::clamp(s1.color.a, 0.0f, 1.0f);
  V3 c0 = to_space(s0.color, cs), c1 = to_space(s1.color, cs);
  const int hidx = is_polar(cs) ? hue_index(cs) : -1;
  if (hidx >= 0) fix_hues(c0[static_cast<std::size_t>(hidx)], c1[static_cast<std::size_t>(hidx)], dir);
  const float a = a0 + (a1 - a0) * u;
  V3 out{};
  for (std::size_t i = 0; i < 3; ++i) {
    if (static_cast<int>(i) == hidx) {
      out[i] = c0[i] + (c1[i] - c0[i]) * u;
    } else {
      // Components are weighted by alpha, so a transparent stop does not tint the mix: halfway
      // from opaque red to transparent blue, red is 0.5 / 0.5 = 1 and blue 0, at alpha 0.5. Hue,
      // being an angle, is mixed unweighted.
      const float p = c0[i] * a0 + (c1[i] * a1 - c0[i] * a0) * u;
      out[i] = a > 0.0f ? p / a : 0.0f;
    }
  }
  return px::premultiply(from_space(out, a, cs));
}

// The result is not limited to 0 to 1; apply_extend does that. An empty result means that no t
// exists for the point.
std::optional<double> parameter(const GradientKind& kind, Point p) {
  if (const auto* l = std::get_if<LinearGradient>(&kind)) {
    const Vec2 d = l->end - l->start;
    const double len2 = d.x * d.x + d.y * d.y;
    if (len2 == 0.0) return std::nullopt;
    const Vec2 v = p - l->start;
    // Projects p onto the gradient line: from (0, 0) to (10, 0), the point (5, 7) gives 50 / 100 =
    // 0.5.
    return (v.x * d.x + v.y * d.y) / len2;
  }
  if (const auto* r = std::get_if<RadialGradient>(&kind)) {
    // The largest t with r(t) >= 0 whose circle passes through p.
    const Vec2 cd = r->end_center - r->start_center;
    const Vec2 pd = p - r->start_center;
    const double r0 = r->start_radius;
    const double dr = static_cast<double>(r->end_radius) - r0;
    // Setting the distance from p to the moving centre equal to the radius and squaring gives a t²
    // - 2 b t + c = 0. With a shared centre, radii 0 and 10 and p at distance 5: a = -100, b = 0,
    // c = 25, so t is 0.5 or -0.5.
    const double a = cd.x * cd.x + cd.y * cd.y - dr * dr;
    const double b = pd.x * cd.x + pd.y * cd.y + r0 * dr;
    const double c = pd.x * pd.x + pd.y * pd.y - r0 * r0;
    // Squaring also admits circles of negative radius, so each root has to be checked.
    auto valid = [&](double t) { return r0 + t * dr >= 0.0; };
    // The radius changes as fast as the centre moves, so the equation is linear and dividing by a
    // would blow up.
    if (std::abs(a) < 1e-9) {
      if (b == 0.0) return std::nullopt;
      const double t = c / (2.0 * b);
      return valid(t) ? std::optional<double>(t) : std::nullopt;
    }
    const double disc = b * b - a * c;
    if (disc < 0.0) return std::nullopt;
    const double s = std::sqrt(disc);
    const double t1 = (b + s) / a, t2 = (b - s) / a;
    // The roots are sorted because a negative a reverses their order.
    const double hi = std::max(t1, t2), lo = std::min(t1, t2);
    if (valid(hi)) return hi;
    if (valid(lo)) return lo;
    return std::nullopt;
  }
  const auto& s = std::get<SweepGradient>(kind);
  double ang = std::atan2(p.y - s.center.y, p.x - s.center.x);
  // Angles are brought to a single turn counted up from the positive x axis, in radians.
  if (ang < 0.0) ang += 2.0 * std::numbers::pi;
  const double span = static_cast<double>(s.end_angle) - s.start_angle;
  if (span == 0.0) return std::nullopt;
  return (ang - s.start_angle) / span;
}

double apply_extend(double t, Extend e) {
  switch (e) {
    case Extend::Pad: return std::clamp(t, 0.0, 1.0);
    // floor, unlike truncation, keeps negative t in the right period: -0.25 becomes 0.75. An exact
    // 1 becomes 0.
    case Extend::Repeat: return t - std::floor(t);
    case Extend::Reflect: {
      // Reduces t to one period of length 2, whose second half runs backwards: 1.25 gives 0.75,
      // and -0.25 gives 1.75, then 0.25.
      const double u = t - 2.0 * std::floor(t / 2.0);
      return u > 1.0 ? 2.0 - u : u;
    }
  }
  return t;
}

// Dividing by kSize - 1 puts the first entry at t = 0 and the last at t = 1, so both ends of the
// gradient are in the table. Entries are stored premultiplied.
Ramp::Ramp(std::span<const ColorStop> stops, ColorSpace cs, HueDirection hue) : lut_(kSize) {
  for (int i = 0; i < kSize; ++i) {
    lut_[static_cast<std::size_t>(i)] =
        px::store(color_at(stops, cs, hue, static_cast<float>(i) / (kSize - 1)));
  }
}

}  // namespace scene::grad
