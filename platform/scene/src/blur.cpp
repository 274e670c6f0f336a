#include "blur.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace scene::blur {

namespace {

// Normal distribution function of z standard deviations.
double phi(double z) { return 0.5 * std::erfc(-z / std::numbers::sqrt2); }

// 12-point Gauss–Legendre nodes and weights on [-1, 1].
constexpr double kNodes[6] = {0.1252334085114689, 0.3678314989981802, 0.5873179542866175,
                              0.7699026741943047, 0.9041172563704749, 0.9815606342467192};
constexpr double kWeights[6] = {0.2491470458134028, 0.2334925365383548, 0.2031674267230659,
                                0.1600783685463558, 0.1069393259953184, 0.0471753363865118};

// ∫ over y' in [a, b] of g(y − y') · H(x, y') dy', where the shape's row at
// y' spans [x0 + inset(y'), x1 − inset(y')] and inset is the corner circle
// whose centre row is at yc.
double band(double a, double b, double yc, double r, double x0, double x1, double sigma, Point p) {
  // Only ±6σ around p.y contributes measurably.
  a = std::max(a, p.y - 6.0 * sigma);
  b = std::min(b, p.y + 6.0 * sigma);
  if (b <= a) return 0.0;
  const double half = (b - a) / 2.0, mid = (a + b) / 2.0;
  const double norm = 1.0 / (sigma * std::sqrt(2.0 * std::numbers::pi));
  double sum = 0.0;
  for (int i = 0; i < 6; ++i) {
    for (int sgn = -1; sgn <= 1; sgn += 2) {
      const double yy = mid + sgn * kNodes[i] * half;
      const double dy = std::min(std::abs(yy - yc), r);
      const double inset = r - std::sqrt(std::max(0.0, r * r - dy * dy));
      const double h = phi((p.x - (x0 + inset)) / sigma) - phi((p.x - (x1 - inset)) / sigma);
      const double g = std::exp(-(p.y - yy) * (p.y - yy) / (2.0 * sigma * sigma)) * norm;
      sum += kWeights[i] * g * h;
    }
  }
  return sum * half;
}

}  // namespace

double coverage(const Rect& rect_in, double radius, double sigma, Point p) {
  const Rect rect = rect_in.abs();
  const double w = rect.width(), h = rect.height();
  const double r = std::clamp(radius, 0.0, std::min(w, h) / 2.0);
  const double y_top = rect.y0 + r, y_bottom = rect.y1 - r;
  const double hx = phi((p.x - rect.x0) / sigma) - phi((p.x - rect.x1) / sigma);
  double v = hx * (phi((p.y - y_top) / sigma) - phi((p.y - y_bottom) / sigma));
  if (r > 0.0) {
    // The corner bands are narrow compared with the Gaussian or wide and
    // smooth; cut them in pieces a few σ long so 12 nodes resolve both.
    const int pieces = std::clamp(static_cast<int>(std::ceil(r / (2.0 * sigma))), 1, 16);
    const double step = r / pieces;
    for (int k = 0; k < pieces; ++k) {
      v += band(rect.y0 + k * step, rect.y0 + (k + 1) * step, y_top, r, rect.x0, rect.x1, sigma, p);
      v += band(y_bottom + k * step, y_bottom + (k + 1) * step, y_bottom, r, rect.x0, rect.x1, sigma, p);
    }
  }
  return std::clamp(v, 0.0, 1.0);
}

}  // namespace scene::blur
