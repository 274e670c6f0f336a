#include "shift.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>
#include <unordered_map>

#include "decode.hpp"
#include "scene/encoding.hpp"

namespace scene::retained {

namespace {

// For each layer's begin the index of its end and back; -1 where a layer
// is left open.
std::vector<int> pair_layers(std::span<const DrawMark> marks) {
  std::vector<int> pair(marks.size(), -1);
  std::vector<int> open;
  for (std::size_t i = 0; i < marks.size(); ++i) {
    if (marks[i].op == draw_tag::kOpBeginLayer) {
      open.push_back(int(i));
    } else if (marks[i].op == draw_tag::kOpEndLayer && !open.empty()) {
      pair[i] = open.back();
      pair[std::size_t(open.back())] = int(i);
      open.pop_back();
    }
  }
  return pair;
}

// The device pixels a rectangle covers whole.
IRect inner(const Rect& r) {
  auto lo = [](double v) { return static_cast<int>(std::clamp(std::ceil(v), -1e8, 1e8)); };
  auto hi = [](double v) { return static_cast<int>(std::clamp(std::floor(v), -1e8, 1e8)); };
  const IRect i{lo(r.x0), lo(r.y0), hi(r.x1), hi(r.y1)};
  return i.empty() ? IRect{} : i;
}

bool covers(const Rect& r, const IRect& box) {
  return r.x0 <= box.x0 && r.y0 <= box.y0 && r.x1 >= box.x1 && r.y1 >= box.y1;
}

// The same at every pixel of `box`: a solid fill or a layer's clip that
// covers it whole, or the end of a layer begun so.
bool uniform_over(const DrawMark& m, const IRect& box) {
  if (m.op == draw_tag::kOpEndLayer) return true;
  return m.rect && (m.op == draw_tag::kOpPaint || m.op == draw_tag::kOpBeginLayer) && covers(*m.rect, box);
}

// `a` minus `b` as up to four rectangles.
void subtract(const IRect& a, const IRect& b, std::vector<IRect>& out) {
  const IRect c = a.intersect(b);
  if (c.empty()) {
    if (!a.empty()) out.push_back(a);
    return;
  }
  auto add = [&](const IRect& r) {
    if (!r.empty()) out.push_back(r);
  };
  add({a.x0, a.y0, a.x1, c.y0});
  add({a.x0, c.y1, a.x1, a.y1});
  add({a.x0, c.y0, c.x0, c.y1});
  add({c.x1, c.y0, a.x1, c.y1});
}

std::uint64_t place_key(std::uint64_t shape, double x, double y) {
  return mix(mix(shape, std::bit_cast<std::uint64_t>(x)), std::bit_cast<std::uint64_t>(y));
}

struct Group {
  int begin = 0, end = 0;
};

// The move of the content of `now`'s group against `before`'s, found from
// the positions of draws of the same shape in both.
std::optional<std::pair<int, int>> vote_move(std::span<const DrawMark> before, Group gb,
                                             std::span<const DrawMark> now, Group gn, int width, int height) {
  std::unordered_map<std::uint64_t, std::vector<int>> by_shape;
  for (int j = gb.begin + 1; j < gb.end; ++j)
    if (before[std::size_t(j)].shape) by_shape[before[std::size_t(j)].shape].push_back(j);
  // Draws of a shape found once in the frame before vote first (a row's
  // text, not one of many alike cards); only without them do the first few
  // of a shape's places.
  std::map<std::pair<int, int>, int> votes;
  for (const std::size_t most : {std::size_t{1}, std::size_t{4}}) {
    int sampled = 0;
    for (int i = gn.begin + 1; i < gn.end && sampled < 48; ++i) {
      const DrawMark& m = now[std::size_t(i)];
      if (!m.shape) continue;
      const auto it = by_shape.find(m.shape);
      if (it == by_shape.end() || (most == 1 && it->second.size() != 1)) continue;
      ++sampled;
      for (std::size_t k = 0; k < it->second.size() && k < most; ++k) {
        const DrawMark& b = before[std::size_t(it->second[k])];
        const double dx = m.at.x - b.at.x, dy = m.at.y - b.at.y;
        if (dx != std::floor(dx) || dy != std::floor(dy) || std::abs(dx) >= width || std::abs(dy) >= height) continue;
        ++votes[{int(dx), int(dy)}];
      }
    }
    if (!votes.empty()) break;
  }
  std::optional<std::pair<int, int>> best;
  int most = 0;
  for (const auto& [d, n] : votes) {
    if (n > most) most = n, best = d;
  }
  return best;
}

// The two frames' marks and layer pairs, and what one clipped region's
// plan has found so far.
struct Frames {
  std::span<const DrawMark> before, now;
  const std::vector<int>& pair_b;
  const std::vector<int>& pair_n;
  int width = 0, height = 0, band_rows = 0;
};

struct Region {
  IRect frame;
  IRect inside;  // covered whole by the clip
  IRect reach;   // all the content can touch
  Group gn, gb;  // the clip's layer in this frame and the frame before
};

// The clip's layer begun at `a` in this frame, paired with the same clip in
// the frame before.
std::optional<Region> pair_groups(const Frames& f, int a) {
  const DrawMark& open = f.now[std::size_t(a)];
  Region g;
  g.frame = {0, 0, f.width, f.height};
  g.inside = inner(*open.rect).intersect(g.frame);
  g.reach = open.bounds;
  if (g.inside.w() < 2 || g.inside.h() < 2) return std::nullopt;
  g.gn = {a, f.pair_n[std::size_t(a)]};
  if (g.gn.end < 0) return std::nullopt;
  for (std::size_t j = 0; j < f.before.size(); ++j) {
    if (f.before[j].op == draw_tag::kOpBeginLayer && f.before[j].hash == open.hash && f.pair_b[j] >= 0) {
      g.gb = Group{int(j), f.pair_b[j]};
      return g;
    }
  }
  return std::nullopt;
}

// Under the region: the same draws in both frames, each the same at every
// pixel of it, so that any two of its pixels lie on the same background. A
// background the content starts with that stays where it is (the same fill
// over the whole region in both frames) is part of it: the groups then
// begin after it.
bool same_under(const Frames& f, Region& g) {
  // A solid fill of a device rectangle changes no pixel past those its
  // rectangle touches (its bounds allow a pixel of coverage around): a bar
  // that ends where the region begins lies beside it, not under it.
  auto under = [&](const DrawMark& m) {
    return meets(m.op == draw_tag::kOpPaint && m.rect ? decode::round_out(*m.rect).intersect(m.bounds) : m.bounds,
                 g.inside);
  };
  std::vector<std::uint64_t> under_n, under_b;
  for (int i = 0; i < g.gn.begin; ++i) {
    const DrawMark& m = f.now[std::size_t(i)];
    if (!under(m)) continue;
    if (!uniform_over(m, g.inside)) return false;
    under_n.push_back(m.hash);
  }
  for (int j = 0; j < g.gb.begin; ++j)
    if (under(f.before[std::size_t(j)])) under_b.push_back(f.before[std::size_t(j)].hash);
  if (under_n != under_b) return false;
  while (g.gn.begin + 1 < g.gn.end && g.gb.begin + 1 < g.gb.end) {
    const DrawMark& m = f.now[std::size_t(g.gn.begin + 1)];
    if (m.op != draw_tag::kOpPaint || !uniform_over(m, g.inside) || m.hash != f.before[std::size_t(g.gb.begin + 1)].hash)
      break;
    ++g.gn.begin, ++g.gb.begin;
  }
  return true;
}

// A fill that can stay where it is while the content moves around it: a
// solid colour over a device rectangle at whole pixels, opaque, drawn in
// the clip's layer itself (no layer of the content's between), so that
// each pixel it covers holds its colour whatever the draws before it left
// there. Those pixels, with their rectangle; none otherwise.
IRect fixed_fill(const DrawMark& m, int depth) {
  if (depth != 0 || m.op != draw_tag::kOpPaint || !m.opaque || !m.rect || m.own_coverage) return {};
  const IRect r = inner(*m.rect);
  return r == decode::round_out(*m.rect) ? r : IRect{};
}

// How deep in the content's own layers each draw of `grp` lies (a layer's
// begin and end at the depth of what holds them).
std::vector<int> depths(std::span<const DrawMark> marks, Group grp) {
  std::vector<int> out(std::size_t(grp.end - grp.begin), 0);
  int depth = 0;
  for (int i = grp.begin + 1; i < grp.end; ++i) {
    const std::uint32_t op = marks[std::size_t(i)].op;
    if (op == draw_tag::kOpEndLayer) depth = std::max(0, depth - 1);
    out[std::size_t(i - grp.begin)] = depth;
    if (op == draw_tag::kOpBeginLayer) ++depth;
  }
  return out;
}

// Draws of the content matched in order: a draw of the frame before, moved,
// is one of this frame. What is left unmatched in either frame is drawn
// again where it lies now and where the move took it.
void match_content(const Frames& f, const Region& g, int dx, int dy, std::vector<IRect>& redraw) {
  // A draw the clip cuts moves too: a layer's surface holds every column
  // of the area drawn, and its clip cuts it pixel by pixel.
  auto movable = [&](const DrawMark& m) { return m.shape != 0; };
  std::unordered_map<std::uint64_t, std::vector<int>> placed;
  for (int j = g.gb.begin + 1; j < g.gb.end; ++j) {
    const DrawMark& m = f.before[std::size_t(j)];
    if (movable(m)) placed[place_key(m.shape, m.at.x, m.at.y)].push_back(j);
  }
  // For each draw of this frame the draw of the frame before it is (moved,
  // or in place), -1 for none; and for each of the frame before's whether
  // one of this frame is it.
  std::vector<int> match(std::size_t(g.gn.end - g.gn.begin), -1);
  std::vector<bool> kept(std::size_t(g.gb.end - g.gb.begin), false);
  int next = g.gb.begin + 1;  // the frame before's draws before this one are spent
  for (int i = g.gn.begin + 1; i < g.gn.end; ++i) {
    const DrawMark& m = f.now[std::size_t(i)];
    if (!movable(m)) continue;
    const auto it = placed.find(place_key(m.shape, m.at.x - dx, m.at.y - dy));
    if (it == placed.end()) continue;
    const auto at = std::lower_bound(it->second.begin(), it->second.end(), next);
    if (at == it->second.end()) continue;
    kept[std::size_t(*at - g.gb.begin)] = true;
    match[std::size_t(i - g.gn.begin)] = *at;
    next = *at + 1;
  }
  // A fixed fill found in both frames (the same draw, so the same place)
  // is one draw in place. A pixel p of the move's target with p in its
  // rectangle and p - (dx, dy) in the frame before's then got the same
  // colour from it in both frames, and everything drawn after it there is
  // what was drawn after it at p - (dx, dy), moved, as long as every draw
  // taken as the same keeps its order: a moved draw over the fill in one
  // frame and under it in the other would be hidden in one only. So a fill
  // is paired only between the matches around it, and what it leaves to
  // draw again is where one of the two rectangles lies and the other, moved,
  // does not. Draws before it that reach into it keep their own rule.
  const std::vector<int> depth_n = depths(f.now, g.gn), depth_b = depths(f.before, g.gb);
  std::unordered_map<std::uint64_t, std::vector<int>> fixed_before;
  for (int j = g.gb.begin + 1; j < g.gb.end; ++j) {
    const DrawMark& m = f.before[std::size_t(j)];
    if (!kept[std::size_t(j - g.gb.begin)] && !fixed_fill(m, depth_b[std::size_t(j - g.gb.begin)]).empty())
      fixed_before[m.hash].push_back(j);
  }
  std::vector<bool> paired_n(match.size(), false), paired_b(kept.size(), false);
  if (!fixed_before.empty()) {
    // The frame before's draw of the next match after each draw of this one.
    std::vector<int> next_match(match.size(), g.gb.end);
    for (int i = g.gn.end - 1, upto = g.gb.end; i > g.gn.begin; --i) {
      next_match[std::size_t(i - g.gn.begin)] = upto;
      if (match[std::size_t(i - g.gn.begin)] >= 0) upto = match[std::size_t(i - g.gn.begin)];
    }
    int last = g.gb.begin;  // the frame before's draw of the last match or pair
    for (int i = g.gn.begin + 1; i < g.gn.end; ++i) {
      const std::size_t k = std::size_t(i - g.gn.begin);
      if (match[k] >= 0) {
        last = match[k];
        continue;
      }
      const DrawMark& m = f.now[std::size_t(i)];
      const IRect r = fixed_fill(m, depth_n[k]);
      if (r.empty()) continue;
      const auto it = fixed_before.find(m.hash);
      if (it == fixed_before.end()) continue;
      const auto at = std::upper_bound(it->second.begin(), it->second.end(), last);
      if (at == it->second.end() || *at >= next_match[k]) continue;
      paired_n[k] = paired_b[std::size_t(*at - g.gb.begin)] = true;
      last = *at;
      const IRect was = r.moved(dx, dy);
      subtract(r.intersect(g.inside), was, redraw);
      subtract(was.intersect(g.inside), r, redraw);
    }
  }
  for (int i = g.gn.begin + 1; i < g.gn.end; ++i) {
    const std::size_t k = std::size_t(i - g.gn.begin);
    if (match[k] >= 0 || paired_n[k]) continue;
    const IRect r = f.now[std::size_t(i)].bounds.intersect(g.reach);
    if (!r.empty()) redraw.push_back(r);
  }
  for (int j = g.gb.begin + 1; j < g.gb.end; ++j) {
    if (kept[std::size_t(j - g.gb.begin)] || paired_b[std::size_t(j - g.gb.begin)]) continue;
    const IRect r = f.before[std::size_t(j)].bounds.moved(dx, dy).intersect(g.inside);
    if (!r.empty()) redraw.push_back(r);
  }
}

// Whatever lies over the region after its content, where it lies now and
// where the move took what it covered before; the ends of layers begun
// under the region (uniform over it) composite every pixel alike.
void over_pass(const Frames& f, const Region& g, int dx, int dy, std::vector<IRect>& redraw) {
  auto over = [&](std::span<const DrawMark> marks, const std::vector<int>& pair, Group grp, bool shifted) {
    for (int i = grp.end + 1; i < int(marks.size()); ++i) {
      const DrawMark& m = marks[std::size_t(i)];
      if (m.op == draw_tag::kOpEndLayer && pair[std::size_t(i)] >= 0 && pair[std::size_t(i)] < grp.begin) continue;
      const IRect r = shifted ? m.bounds.moved(dx, dy).intersect(g.inside) : m.bounds.intersect(g.reach);
      if (!r.empty()) redraw.push_back(r);
    }
  };
  over(f.now, f.pair_n, g.gn, false);
  over(f.before, f.pair_b, g.gb, true);
}

// Outside the clip, the bands whose other draws changed.
void changed_bands(const Frames& f, const Region& g, std::vector<IRect>& redraw) {
  const auto bands_n = band_digests(f.now, f.height, f.band_rows, g.gn.begin, g.gn.end);
  const auto bands_b = band_digests(f.before, f.height, f.band_rows, g.gb.begin, g.gb.end);
  for (std::size_t k = 0; k < bands_n.size(); ++k) {
    if (bands_n[k] == bands_b[k]) continue;
    redraw.push_back({0, int(k) * f.band_rows, f.width, std::min(f.height, int(k + 1) * f.band_rows)});
  }
}

std::optional<ShiftPlan> plan_group(const Frames& f, int a) {
  std::optional<Region> g = pair_groups(f, a);
  if (!g || !same_under(f, *g)) return std::nullopt;
  const auto move = vote_move(f.before, g->gb, f.now, g->gn, f.width, f.height);
  if (!move || *move == std::pair{0, 0}) return std::nullopt;
  const auto [dx, dy] = *move;
  ShiftPlan plan;
  plan.dx = dx, plan.dy = dy;
  plan.to = g->inside.intersect(g->inside.moved(dx, dy));
  if (plan.to.empty()) return std::nullopt;  // all of it came into view
  std::vector<IRect> redraw;
  // What came into view, and the pixels the clip covers in part, through
  // which the content shows. Beyond the clip's box nothing of the layer
  // lands: the ring of its bounds past that box changes with nothing inside.
  subtract(g->inside, plan.to, redraw);
  subtract(decode::round_out(*f.now[std::size_t(a)].rect).intersect(g->reach), g->inside, redraw);
  match_content(f, *g, dx, dy, redraw);
  over_pass(f, *g, dx, dy, redraw);
  changed_bands(f, *g, redraw);
  for (IRect& r : redraw) r = r.intersect(g->frame);
  widen_to_columns(f.now, redraw);
  plan.redraw = disjoint(redraw);
  return plan;
}

}  // namespace

void widen_to_columns(std::span<const DrawMark> marks, std::vector<IRect>& redraw) {
  // A rectangle's rows never change, so what it ends up holding is fixed by
  // the draws that share rows with it: its own columns joined with every
  // chain of such draws, overlapping column-wise, that reaches them. The
  // draws are taken in order of their first column, and found by the rows
  // they share through bands of rows, which keeps each rectangle's work to
  // the draws near it.
  std::vector<IRect> across;
  for (const DrawMark& m : marks)
    if (m.whole_columns && !m.bounds.empty()) across.push_back(m.bounds);
  if (across.empty()) return;
  std::sort(across.begin(), across.end(), [](const IRect& a, const IRect& b) { return a.x0 < b.x0; });
  int top = 0, bottom = 0;
  bool any = false;
  for (const IRect& r : redraw) {
    if (r.empty()) continue;
    top = any ? std::min(top, r.y0) : r.y0, bottom = any ? std::max(bottom, r.y1) : r.y1;
    any = true;
  }
  if (!any) return;
  constexpr std::int64_t kMostBands = 256;
  const std::int64_t rows = std::int64_t(bottom) - top;
  const std::int64_t band_rows = std::max<std::int64_t>(16, (rows + kMostBands - 1) / kMostBands);
  const std::size_t n_bands = std::size_t((rows + band_rows - 1) / band_rows);
  auto band_of = [&](int y) {
    return std::size_t(std::clamp<std::int64_t>((std::int64_t(y) - top) / band_rows, 0, std::int64_t(n_bands) - 1));
  };
  std::vector<std::vector<std::uint32_t>> bands(n_bands);
  for (std::size_t i = 0; i < across.size(); ++i) {
    const IRect& b = across[i];
    if (b.y1 <= top || b.y0 >= bottom) continue;
    for (std::size_t k = band_of(b.y0), last = band_of(b.y1 - 1); k <= last; ++k)
      bands[k].push_back(std::uint32_t(i));
  }
  std::vector<std::uint32_t> near;
  std::vector<std::uint32_t> seen(across.size(), 0);
  std::uint32_t stamp = 0;
  for (IRect& r : redraw) {
    if (r.empty()) continue;
    ++stamp;
    near.clear();
    for (std::size_t k = band_of(r.y0), last = band_of(r.y1 - 1); k <= last; ++k) {
      for (const std::uint32_t i : bands[k]) {
        if (seen[i] == stamp) continue;
        seen[i] = stamp;
        if (across[i].y0 < r.y1 && across[i].y1 > r.y0) near.push_back(i);
      }
    }
    std::sort(near.begin(), near.end());
    // Runs of draws that overlap column-wise; each run that overlaps the
    // rectangle's own columns joins it. A run that does not cannot be
    // reached through another: the runs share no column.
    const int x0 = r.x0, x1 = r.x1;
    for (std::size_t k = 0; k < near.size();) {
      int run0 = across[near[k]].x0, run1 = across[near[k]].x1;
      for (++k; k < near.size() && across[near[k]].x0 < run1; ++k) run1 = std::max(run1, across[near[k]].x1);
      if (run0 >= x1) break;
      if (run1 > x0) r.x0 = std::min(r.x0, run0), r.x1 = std::max(r.x1, run1);
    }
  }
}

std::vector<std::uint64_t> band_digests(std::span<const DrawMark> marks, int height, int band_rows, int skip0,
                                        int skip1) {
  std::vector<std::uint64_t> bands(std::size_t((height + band_rows - 1) / band_rows), 0x2545F4914F6CDD1Dull);
  for (std::size_t i = 0; i < marks.size(); ++i) {
    if (int(i) >= skip0 && int(i) <= skip1) continue;
    const IRect& b = marks[i].bounds;
    if (b.empty()) continue;
    for (int k = b.y0 / band_rows; k <= (b.y1 - 1) / band_rows; ++k)
      bands[std::size_t(k)] = mix(bands[std::size_t(k)], marks[i].hash);
  }
  return bands;
}

std::vector<IRect> disjoint(std::span<const IRect> rects) {
  std::vector<int> ys;
  for (const IRect& r : rects) {
    if (r.empty()) continue;
    ys.push_back(r.y0);
    ys.push_back(r.y1);
  }
  std::sort(ys.begin(), ys.end());
  ys.erase(std::unique(ys.begin(), ys.end()), ys.end());
  std::vector<IRect> out;
  std::vector<std::pair<int, int>> spans;
  for (std::size_t k = 0; k + 1 < ys.size(); ++k) {
    const int y0 = ys[k], y1 = ys[k + 1];
    spans.clear();
    for (const IRect& r : rects)
      if (!r.empty() && r.y0 <= y0 && r.y1 >= y1) spans.push_back({r.x0, r.x1});
    std::sort(spans.begin(), spans.end());
    std::size_t first = out.size();
    for (const auto& [x0, x1] : spans) {
      if (out.size() > first && out.back().x1 >= x0) {
        out.back().x1 = std::max(out.back().x1, x1);
      } else {
        out.push_back({x0, y0, x1, y1});
      }
    }
    // A slab the same across as the one above it joins it.
    if (first > 0) {
      std::size_t above = first;
      while (above > 0 && out[above - 1].y1 == y0) --above;
      const std::size_t n = out.size() - first;
      if (first - above == n && std::equal(out.begin() + std::ptrdiff_t(above), out.begin() + std::ptrdiff_t(first),
                                           out.begin() + std::ptrdiff_t(first), [](const IRect& p, const IRect& q) {
                                             return p.x0 == q.x0 && p.x1 == q.x1;
                                           })) {
        for (std::size_t i = 0; i < n; ++i) out[above + i].y1 = y1;
        out.resize(first);
      }
    }
  }
  return out;
}

std::optional<ShiftPlan> plan_shift(std::span<const DrawMark> before, std::span<const DrawMark> now, int width,
                                    int height, int band_rows) {
  if (before.empty() || now.empty()) return std::nullopt;
  const auto pair_b = pair_layers(before);
  const auto pair_n = pair_layers(now);
  const Frames frames{before, now, pair_b, pair_n, width, height, band_rows};
  for (std::size_t a = 0; a < now.size(); ++a) {
    const DrawMark& m = now[a];
    if (m.op != draw_tag::kOpBeginLayer || !m.rect) continue;
    if (auto plan = plan_group(frames, int(a))) return plan;
  }
  return std::nullopt;
}

}  // namespace scene::retained
