#pragma once
// IdMap<V>: an open-addressing hash map keyed by 64-bit ids (layout node ids,
// memo keys). The compositor's per-frame maps are emptied and refilled every
// frame, so the map keeps its slot storage across clear() and grows only when
// a frame needs more; std::unordered_map would allocate one node per insert.
// Each map mixes its keys with a seed of its own, drawn at construction.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace sorvane_layout {

__extension__ typedef unsigned __int128 IdMapWide;

// A fresh seed per call: a process-wide random start, then a counter.
std::uint64_t next_map_seed();

template <class V>
class IdMap {
 public:
  IdMap() : seed_(next_map_seed()) {}

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Entries the current storage holds without growing (7/8 of the slots).
  std::size_t capacity() const { return slots_.size() - (slots_.size() + 7) / 8; }

  // Removes every entry, keeping the storage.
  void clear() {
    if (size_ == 0) return;
    for (auto& s : slots_) s.reset();
    size_ = 0;
  }

  // Makes room for n entries without growing later.
  void reserve(std::size_t n) {
    if (n > capacity()) rehash(slots_for(n));
  }

  // Re-allocates the storage to the smallest that holds max(n, size())
  // entries; with n = 0 on an empty map the storage is released.
  void shrink_to(std::size_t n) {
    if (n < size_) n = size_;
    std::size_t want = n == 0 ? 0 : slots_for(n);
    if (want < slots_.size()) rehash(want);
  }

  V* find(std::uint64_t key) {
    if (size_ == 0) return nullptr;
    for (std::size_t i = home(key);; i = next(i)) {
      auto& s = slots_[i];
      if (!s) return nullptr;
      if (s->first == key) return &s->second;
    }
  }
  const V* find(std::uint64_t key) const { return const_cast<IdMap*>(this)->find(key); }
  bool contains(std::uint64_t key) const { return find(key) != nullptr; }

  // Inserts or replaces; returns the stored value.
  V& insert_or_assign(std::uint64_t key, V value) {
    if (V* v = find(key)) {
      *v = std::move(value);
      return *v;
    }
    if (size_ + 1 > capacity()) rehash(grown_slots(size_ + 1));
    std::size_t i = home(key);
    while (slots_[i]) i = next(i);
    slots_[i].emplace(key, std::move(value));
    ++size_;
    return slots_[i]->second;
  }

  // Removes the key and returns its value, if present. Backward-shift
  // deletion keeps every probe sequence unbroken without tombstones.
  std::optional<V> take(std::uint64_t key) {
    if (size_ == 0) return std::nullopt;
    std::size_t i = home(key);
    for (;; i = next(i)) {
      if (!slots_[i]) return std::nullopt;
      if (slots_[i]->first == key) break;
    }
    std::optional<V> out(std::move(slots_[i]->second));
    slots_[i].reset();
    --size_;
    for (std::size_t j = next(i); slots_[j]; j = next(j)) {
      std::size_t h = home(slots_[j]->first);
      // Slot j may move into the hole i when its home is not cyclically in (i, j].
      bool stays = i <= j ? (i < h && h <= j) : (i < h || h <= j);
      if (!stays) {
        slots_[i] = std::move(slots_[j]);
        slots_[j].reset();
        i = j;
      }
    }
    return out;
  }
  bool erase(std::uint64_t key) { return take(key).has_value(); }

  // Visits every entry as (key, value&); the order is the slot order, which
  // depends on the seed: callers must not let output depend on it.
  template <class F>
  void for_each(F&& f) {
    for (auto& s : slots_)
      if (s) f(s->first, s->second);
  }
  template <class F>
  void for_each(F&& f) const {
    for (const auto& s : slots_)
      if (s) f(s->first, s->second);
  }

  // Removes every entry for which keep(key, value) is false.
  template <class F>
  void retain(F&& keep) {
    std::vector<std::uint64_t> drop;
    for (auto& s : slots_)
      if (s && !keep(s->first, s->second)) drop.push_back(s->first);
    for (auto k : drop) erase(k);
  }

 private:
  using Slot = std::optional<std::pair<std::uint64_t, V>>;

  // Smallest slot count whose capacity holds n entries.
  static std::size_t slots_for(std::size_t n) {
    std::size_t need = n + (n + 6) / 7;
    return need < 8 ? std::size_t{8} : need;
  }
  // Growth by half again: a map that grew to n entries holds at most about
  // 1.5 n, so the shrink rule of ComputedLayout leaves steady maps alone.
  std::size_t grown_slots(std::size_t n) const {
    std::size_t next = slots_.size() + slots_.size() / 2;
    std::size_t need = slots_for(n);
    return next > need ? next : need;
  }
  std::size_t next(std::size_t i) const { return i + 1 == slots_.size() ? 0 : i + 1; }
  std::size_t home(std::uint64_t key) const {
    std::uint64_t z = key ^ seed_;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    z ^= z >> 31;
    // Multiply-high reduction: any slot count, no modulo.
    return static_cast<std::size_t>((static_cast<IdMapWide>(z) * slots_.size()) >> 64);
  }
  void rehash(std::size_t nslots) {
    std::vector<Slot> old = std::move(slots_);
    slots_ = std::vector<Slot>(nslots);
    size_ = 0;
    for (auto& s : old)
      if (s) {
        std::size_t i = home(s->first);
        while (slots_[i]) i = next(i);
        slots_[i] = std::move(s);
        ++size_;
      }
  }

  std::vector<Slot> slots_;
  std::size_t size_ = 0;
  std::uint64_t seed_;
};

}  // namespace sorvane_layout
