/*
 * Eases a view's width and height from one size to the next, remembered by key. step records the
 * key as seen, retargets the entry when the wanted size changes, and returns the size to use now
 * and whether it is still moving. finish comes after the steps and drops entries whose key was not
 * seen.
 */
#include "sorvane_compositor/anim/size_anim.hpp"

#include <algorithm>

namespace sorvane_compositor::anim {

std::pair<float, float> SizeAnimEntry::value(Instant now) const {
  const float t = eased_progress(start, duration, easing, now);
  return {from.first + (to.first - from.first) * t, from.second + (to.second - from.second) * t};
}

bool SizeAnimRegistry::is_animating(std::uint64_t key, Instant now) const {
  const SizeAnimEntry* e = entry(key);
  return e && elapsed_since(e->start, now) < e->duration;
}

const SizeAnimEntry* SizeAnimRegistry::entry(std::uint64_t key) const {
  auto it = entries_.find(key);
  return it == entries_.end() ? nullptr : &it->second;
}

std::pair<std::pair<float, float>, bool> SizeAnimRegistry::step(const SizeAnimSpec& spec, float w, float h,
                                                                Instant now) {
  seen_.push_back(spec.key);
  // A view's first size is never animated.
  auto [it, fresh] = entries_.try_emplace(spec.key, SizeAnimEntry{{w, h}, {w, h}, spec.easing, now, Duration{0}});
  SizeAnimEntry& e = it->second;
  // `!=` also counts a NaN target as a change.
  if (!fresh && (e.to.first != w || e.to.second != h)) {
    // Read before `to` and `start` change: a move from 100 to 200 interrupted at progress 0.5 goes
    // on from 150.
    e.from = e.value(now);
    e.to = {w, h};
    e.start = now;
    e.duration = spec.duration;
    e.easing = spec.easing;
  }
  const bool done = e.done(now);
  return {done ? e.to : e.value(now), !done};
}

void SizeAnimRegistry::finish() {
  // Each stepped key has an entry, so with distinct keys equal counts mean there is nothing to
  // drop.
  if (entries_.size() == seen_.size()) return;
  std::erase_if(entries_, [this](const auto& e) {
    return std::find(seen_.begin(), seen_.end(), e.first) == seen_.end();
  });
}

}  // namespace sorvane_compositor::anim
