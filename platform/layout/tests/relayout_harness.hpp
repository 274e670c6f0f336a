#pragma once
// A random tree changed through every mutator of the layout tree and laid
// out after each change, beside a model of its shape: children added,
// inserted, removed by id and by index, replaced and reordered, nodes made
// with children and removed, styles and texts changed, the whole tree
// cleared and built again, a subtree laid out on its own (which must give
// what that subtree of a fresh tree laid out alone gives), and (when asked)
// the available space and the rounding switched. After each change the tree under test, served from its
// caches, must give box by box what a tree built afresh from the model
// gives.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "fixture_tree.hpp"

namespace relayout {

using boxlayout::AvailableSpace;
using boxlayout::Dimension;
using boxlayout::KnownDimensions;
using boxlayout::LayoutTree;
using boxlayout::NodeId;
using boxlayout::Style;

struct Options {
  std::function<Style()> style;  // a new node's style
  Style root_style;
  std::size_t nodes = 30;
  // Also lay out in other spaces (definite, fractional, min- and
  // max-content) and switch rounding off and on.
  bool vary_space_and_rounding = false;
};

// How many trees a run lays out: the CI count, or for a long run the count
// in ORMEL_LAYOUT_RELAYOUT_TREES.
inline int tree_count(int ci_count) {
  const char* v = std::getenv("ORMEL_LAYOUT_RELAYOUT_TREES");
  return v != nullptr ? std::atoi(v) : ci_count;
}

// The first tree's seed: the test's own, or for a run over other trees the
// one in ORMEL_LAYOUT_RELAYOUT_FIRST_SEED.
inline std::uint32_t first_seed(std::uint32_t own) {
  const char* v = std::getenv("ORMEL_LAYOUT_RELAYOUT_FIRST_SEED");
  return v != nullptr ? static_cast<std::uint32_t>(std::strtoul(v, nullptr, 10)) : own;
}

class MutatedTree {
 public:
  MutatedTree(std::mt19937& rng, Options options) : rng_(rng), options_(std::move(options)) {
    add_node(options_.root_style);
    for (std::size_t i = 1; i < options_.nodes; ++i) {
      const std::size_t n = add_node(options_.style());
      const std::size_t p = pick(i);
      model_[p].children.push_back(n);
      model_[n].parent = p;
    }
  }

  // `rounds` changes, each followed by a comparison with a fresh tree; the
  // first difference fails the test and ends the run.
  void run(int rounds, const std::string& label) {
    build(tree_);
    compute(tree_);
    const auto mutations = this->mutations();
    for (int round = 0; round < rounds; ++round) {
      // Every mutation in turn, then at random; clearing is rare.
      std::size_t m = round < static_cast<int>(mutations.size()) ? static_cast<std::size_t>(round)
                                                                  : pick(mutations.size());
      if (std::string(mutations[m].name) == "clear" && round >= static_cast<int>(mutations.size()) && pick(8) != 0) {
        m = 0;
      }
      if (!mutations[m].apply()) continue;
      ++applied_[mutations[m].name];
      compute(tree_);
      Built fresh;
      fresh.tree.set_rounding(tree_.tree.rounding());
      build(fresh);
      compute(fresh);
      // Every box that differs, in pre-order: the first is often only the
      // parent of the one whose answer went wrong.
      std::string differing = subtree_differences_;
      subtree_differences_.clear();
      differing += differences(tree_, fresh, 0);
      const bool same = differing.empty();
      if (!same) {
        ADD_FAILURE() << label << ": round " << round << " after " << mutations[m].name << " at "
                      << describe(space_) << (tree_.tree.rounding() ? "" : " unrounded") << differing;
      }
      if (!same) return;
    }
  }

  // How often each mutator ran.
  const std::map<std::string, int>& applied() const { return applied_; }
  std::vector<std::string> mutation_names() {
    std::vector<std::string> out;
    for (const auto& m : mutations()) out.push_back(m.name);
    return out;
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  struct Node {
    Style style;
    float text = 0;
    std::vector<std::size_t> children;
    std::size_t parent = kNone;
    bool live = true;
  };
  struct Built {
    LayoutTree tree;
    std::vector<NodeId> ids;
    std::unordered_map<NodeId, std::size_t> index;
  };
  struct Mutation {
    const char* name;
    std::function<bool()> apply;
  };

  static std::string describe(const boxlayout::Layout& l) {
    return "(" + std::to_string(l.x) + ", " + std::to_string(l.y) + ", " + std::to_string(l.width) + " x " +
           std::to_string(l.height) + ", content " + std::to_string(l.content_width) + " x " +
           std::to_string(l.content_height) + ")";
  }
  static std::string describe(AvailableSpace a) {
    switch (a.kind) {
      case AvailableSpace::Kind::MinContent: return "min-content";
      case AvailableSpace::Kind::MaxContent: return "max-content";
      case AvailableSpace::Kind::Definite: break;
    }
    return std::to_string(a.value);
  }
  static std::string describe(boxlayout::Size<AvailableSpace> s) {
    return describe(s.width) + " x " + describe(s.height);
  }

  std::size_t pick(std::size_t n) { return static_cast<std::size_t>(rng_() % static_cast<std::uint32_t>(n)); }

  std::size_t add_node(Style style) {
    model_.push_back({std::move(style), static_cast<float>(10 + pick(50)), {}, kNone, true});
    return model_.size() - 1;
  }

  void build(Built& b) {
    b.ids.assign(model_.size(), NodeId{});
    b.index.clear();
    auto make = [&](auto& self, std::size_t i) -> void {
      std::vector<NodeId> kids;
      for (std::size_t c : model_[i].children) {
        self(self, c);
        kids.push_back(b.ids[c]);
      }
      b.ids[i] = *b.tree.new_with_children(model_[i].style, kids);
      b.index[b.ids[i]] = i;
    };
    for (std::size_t i = 0; i < model_.size(); ++i) {
      if (model_[i].live && model_[i].parent == kNone) make(make, i);
    }
  }

  void compute(Built& b) { compute(b, 0, space_); }
  void compute(Built& b, std::size_t root, boxlayout::Size<AvailableSpace> space) {
    auto measure = [&](NodeId id, KnownDimensions known, boxlayout::Size<AvailableSpace> avail) {
      const float w = model_[b.index.at(id)].text;
      return fixture::measure_text({w / 2, w, 8}, known, avail);
    };
    ASSERT_TRUE(b.tree.compute(b.ids[root], space, measure));
  }

  // Every box of the subtree of `top` that differs between the two trees,
  // in pre-order: the first is often only the parent of the one whose
  // answer went wrong.
  std::string differences(Built& got_tree, Built& want_tree, std::size_t top) {
    std::string out;
    auto walk = [&](auto& self, std::size_t i) -> void {
      const auto got = *got_tree.tree.unrounded_layout(got_tree.ids[i]);
      const auto want = *want_tree.tree.unrounded_layout(want_tree.ids[i]);
      const auto got_rounded = *got_tree.tree.layout(got_tree.ids[i]);
      const auto want_rounded = *want_tree.tree.layout(want_tree.ids[i]);
      if (!(got == want) || !(got_rounded == want_rounded)) {
        out += "\n  node " + std::to_string(i) + ": relaid out " + describe(got) + " rounded " + describe(got_rounded) +
               ", fresh " + describe(want) + " rounded " + describe(want_rounded);
      }
      for (std::size_t c : model_[i].children) self(self, c);
    };
    walk(walk, top);
    return out;
  }

  bool in_subtree(std::size_t node, std::size_t top) const {
    for (std::size_t s = node; s != kNone; s = model_[s].parent) {
      if (s == top) return true;
    }
    return false;
  }
  std::vector<std::size_t> live_nodes(bool with_root) const {
    std::vector<std::size_t> out;
    for (std::size_t i = with_root ? 0 : 1; i < model_.size(); ++i) {
      if (model_[i].live) out.push_back(i);
    }
    return out;
  }
  std::vector<std::size_t> detached() const {
    std::vector<std::size_t> out;
    for (std::size_t i = 1; i < model_.size(); ++i) {
      if (model_[i].live && model_[i].parent == kNone) out.push_back(i);
    }
    return out;
  }
  std::vector<std::size_t> attached() const {
    std::vector<std::size_t> out;
    for (std::size_t i : live_nodes(false)) {
      if (model_[i].parent != kNone) out.push_back(i);
    }
    return out;
  }
  std::size_t one_of(const std::vector<std::size_t>& v) { return v.empty() ? kNone : v[pick(v.size())]; }
  // A parent for `child` that is not inside its subtree.
  std::size_t adopter_for(std::size_t child) {
    std::vector<std::size_t> out;
    for (std::size_t p : live_nodes(true)) {
      if (!in_subtree(p, child)) out.push_back(p);
    }
    return one_of(out);
  }
  void detach_in_model(std::size_t child) {
    auto& siblings = model_[model_[child].parent].children;
    siblings.erase(std::find(siblings.begin(), siblings.end(), child));
    model_[child].parent = kNone;
  }
  void attach_in_model(std::size_t parent, std::size_t index, std::size_t child) {
    auto& kids = model_[parent].children;
    kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(index), child);
    model_[child].parent = parent;
  }
  // A new node of the model, holding `kids` (detached nodes), made in the tree.
  std::optional<NodeId> make_node(const std::vector<std::size_t>& kids) {
    const std::size_t n = add_node(options_.style());
    model_[n].children = kids;
    std::vector<NodeId> ids;
    for (std::size_t c : kids) {
      model_[c].parent = n;
      ids.push_back(tree_.ids[c]);
    }
    const auto made = tree_.tree.new_with_children(model_[n].style, ids);
    if (!made) return std::nullopt;
    tree_.ids.push_back(*made);
    tree_.index[*made] = n;
    return *made;
  }

  // Each mutation changes the model and the tree alike; it returns false
  // when the model offers nothing to change that way.
  std::vector<Mutation> mutations() {
    std::vector<Mutation> out = {
        {"set_style", [this] {
           const std::size_t n = one_of(live_nodes(false));
           if (n == kNone) return false;  // only the root is left
           model_[n].style = options_.style();
           return bool(tree_.tree.set_style(tree_.ids[n], model_[n].style));
         }},
        {"set_insets", [this] {
           // The style with its insets alone changed, as a pan or a scroll
           // moves a box: hostile values too, which the tree keeps finite.
           const std::size_t n = one_of(live_nodes(false));
           if (n == kNone) return false;  // only the root is left
           const float values[] = {0, 7, -12.5f, 55, 1e6f, NAN, INFINITY, -INFINITY};
           auto one = [&]() -> Dimension {
             const float v = values[pick(std::size(values))];
             switch (pick(4)) {
               case 0: return Dimension::automatic();
               case 1: return Dimension::percent(v / 100.0f);
               default: return Dimension::length(v);
             }
           };
           Style& s = model_[n].style;
           for (Dimension* d : {&s.inset.left, &s.inset.right, &s.inset.top, &s.inset.bottom})
             if (pick(2) == 0) *d = one();
           return bool(tree_.tree.set_style(tree_.ids[n], s));
         }},
        {"mark_dirty", [this] {
           const std::size_t n = one_of(live_nodes(false));
           if (n == kNone) return false;  // only the root is left
           model_[n].text = static_cast<float>(10 + pick(50));
           return bool(tree_.tree.mark_dirty(tree_.ids[n]));
         }},
        {"add_child", [this] {
           const std::size_t c = one_of(detached());
           if (c == kNone) return false;
           const std::size_t p = adopter_for(c);
           attach_in_model(p, model_[p].children.size(), c);
           return bool(tree_.tree.add_child(tree_.ids[p], tree_.ids[c]));
         }},
        {"insert_child_at", [this] {
           const std::size_t c = one_of(detached());
           if (c == kNone) return false;
           const std::size_t p = adopter_for(c);
           const std::size_t at = pick(model_[p].children.size() + 1);
           attach_in_model(p, at, c);
           return bool(tree_.tree.insert_child_at(tree_.ids[p], at, tree_.ids[c]));
         }},
        {"remove_child", [this] {
           const std::size_t c = one_of(attached());
           if (c == kNone) return false;
           const std::size_t p = model_[c].parent;
           detach_in_model(c);
           return bool(tree_.tree.remove_child(tree_.ids[p], tree_.ids[c]));
         }},
        {"remove_child_at", [this] {
           std::vector<std::size_t> parents;
           for (std::size_t i : live_nodes(true)) {
             if (!model_[i].children.empty()) parents.push_back(i);
           }
           const std::size_t p = one_of(parents);
           if (p == kNone) return false;
           const std::size_t at = pick(model_[p].children.size());
           const std::size_t c = model_[p].children[at];
           detach_in_model(c);
           const auto removed = tree_.tree.remove_child_at(tree_.ids[p], at);
           return removed && *removed == tree_.ids[c];
         }},
        {"set_children", [this] {
           // Reordered, now and then one child dropped and a detached node
           // taken in.
           const std::size_t p = one_of(live_nodes(true));
           std::vector<std::size_t> kids = model_[p].children;
           std::shuffle(kids.begin(), kids.end(), rng_);
           if (!kids.empty() && pick(3) == 0) kids.pop_back();
           const std::size_t extra = one_of(detached());
           if (extra != kNone && !in_subtree(p, extra) && pick(2) == 0) kids.insert(kids.begin(), extra);
           for (std::size_t c : model_[p].children) model_[c].parent = kNone;
           model_[p].children = kids;
           std::vector<NodeId> ids;
           for (std::size_t c : kids) {
             model_[c].parent = p;
             ids.push_back(tree_.ids[c]);
           }
           return bool(tree_.tree.set_children(tree_.ids[p], ids));
         }},
        {"new_with_children", [this] {
           // A new node holding up to two detached nodes, inserted at once.
           std::vector<std::size_t> kids;
           for (std::size_t c : detached()) {
             if (kids.size() < 2 && pick(2) == 0) kids.push_back(c);
           }
           const auto made = make_node(kids);
           if (!made) return false;
           const std::size_t n = model_.size() - 1;
           const std::size_t p = adopter_for(n);
           const std::size_t at = pick(model_[p].children.size() + 1);
           attach_in_model(p, at, n);
           return bool(tree_.tree.insert_child_at(tree_.ids[p], at, *made));
         }},
        {"remove", [this] {
           const std::size_t n = one_of(live_nodes(false));
           if (n == kNone) return false;  // only the root is left
           if (model_[n].parent != kNone) detach_in_model(n);
           for (std::size_t c : model_[n].children) model_[c].parent = kNone;
           model_[n].children.clear();
           model_[n].live = false;
           return bool(tree_.tree.remove(tree_.ids[n]));
         }},
        {"remove, then new_with_children in its place", [this] {
           // The new node takes the removed one's slot, and often its input.
           const std::size_t old = one_of(attached());
           if (old == kNone) return false;
           const std::size_t p = model_[old].parent;
           const auto& siblings = model_[p].children;
           const auto at =
               static_cast<std::size_t>(std::find(siblings.begin(), siblings.end(), old) - siblings.begin());
           const std::vector<std::size_t> kids = model_[old].children;
           detach_in_model(old);
           model_[old].children.clear();
           model_[old].live = false;
           if (!tree_.tree.remove(tree_.ids[old])) return false;
           const auto made = make_node(kids);
           if (!made) return false;
           attach_in_model(p, at, model_.size() - 1);
           return bool(tree_.tree.insert_child_at(tree_.ids[p], at, *made));
         }},
        {"clear", [this] {
           tree_.tree.clear();
           build(tree_);
           return true;
         }},
        {"a subtree laid out on its own", [this] {
           const std::size_t n = one_of(attached());
           if (n == kNone) return false;
           const boxlayout::Size<AvailableSpace> spaces[] = {
               {AvailableSpace::definite(50), AvailableSpace::definite(50)},
               {AvailableSpace::definite(800), AvailableSpace::definite(600)},
               {AvailableSpace::max_content(), AvailableSpace::max_content()},
               {AvailableSpace::min_content(), AvailableSpace::definite(70.5f)},
           };
           const auto space = spaces[pick(std::size(spaces))];
           compute(tree_, n, space);
           Built fresh;
           fresh.tree.set_rounding(tree_.tree.rounding());
           build(fresh);
           compute(fresh, n, space);
           const std::string d = differences(tree_, fresh, n);
           if (!d.empty()) {
             subtree_differences_ = "\n  the subtree of node " + std::to_string(n) + " laid out alone:" + d;
           }
           return true;
         }},
    };
    if (options_.vary_space_and_rounding) {
      out.push_back({"the available space", [this] {
                       // Spaces whose inputs the children may have seen in
                       // another space before: definite, fractional, none
                       // and intrinsic ones.
                       const boxlayout::Size<AvailableSpace> spaces[] = {
                           {AvailableSpace::definite(800), AvailableSpace::definite(600)},
                           {AvailableSpace::definite(350), AvailableSpace::max_content()},
                           {AvailableSpace::max_content(), AvailableSpace::max_content()},
                           {AvailableSpace::min_content(), AvailableSpace::definite(400)},
                           {AvailableSpace::definite(260.5f), AvailableSpace::definite(99.25f)},
                           {AvailableSpace::definite(0), AvailableSpace::definite(0)},
                           {AvailableSpace::definite(123.3f), AvailableSpace::min_content()},
                       };
                       space_ = spaces[pick(std::size(spaces))];
                       return true;
                     }});
      out.push_back({"rounding switched", [this] {
                       tree_.tree.set_rounding(!tree_.tree.rounding());
                       return true;
                     }});
    }
    return out;
  }

  std::mt19937& rng_;
  Options options_;
  std::vector<Node> model_;
  Built tree_;
  boxlayout::Size<AvailableSpace> space_{AvailableSpace::definite(800), AvailableSpace::definite(600)};
  std::map<std::string, int> applied_;
  // What the last subtree laid out on its own gave unlike a fresh tree's.
  std::string subtree_differences_;
};

}  // namespace relayout
