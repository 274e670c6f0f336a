// Indexing a pushed tree and diffing it against the last one, for a window
// holding a list of n cards (card > button > text, plus a label).

#include <benchmark/benchmark.h>

#include <string>

#include "events.hpp"
#include "snapshot.hpp"

namespace {

// Times building an accessibility snapshot from a pushed tree and diffing two snapshots, at 10,
// 100 and 1,000 cards. One generator feeds every benchmark: its output depends only on the card
// count and the button text, so two calls with equal arguments give matching trees. The diff
// benchmarks build both snapshots before their loops, leaving only the comparison timed.
a11y::TreeUpdate cards(int n, const std::string& button_text) {
  using a11y::Node;
  using a11y::Rect;
  using a11y::Role;
  a11y::TreeUpdate t;
  t.nodes.push_back({.id = 1, .role = Role::Window, .label = "Sorvane", .children = {1000}});
  Node list{.id = 1000, .role = Role::List, .bounds = Rect{0, 0, 960, 540}};
  a11y::NodeId next = 1001;
  for (int i = 0; i < n; ++i) {
    double y = 100.0 * i;
    // Ids run on in fours from 1001, so card i = 2 gets 1009 and its label, button and text get
    // 1010 to 1012.
    Node card{.id = next++, .role = Role::ListItem, .bounds = Rect{0, y, 960, y + 100}};
    Node label{.id = next++, .label = "objeto " + std::to_string(i), .bounds = Rect{10, y + 10, 400, y + 40}};
    Node button{.id = next++, .role = Role::Button, .bounds = Rect{800, y + 20, 900, y + 60}, .clickable = true};
    Node text{.id = next++, .label = button_text, .bounds = Rect{810, y + 30, 890, y + 50}};
    button.children = {text.id};
    card.children = {label.id, button.id};
    list.children.push_back(card.id);
    t.nodes.push_back(std::move(card));
    t.nodes.push_back(std::move(label));
    t.nodes.push_back(std::move(button));
    t.nodes.push_back(std::move(text));
  }
  // The list goes in last because its children are gathered in the loop, but at index 1, so
  // parents precede their children.
  t.nodes.insert(t.nodes.begin() + 1, std::move(list));
  return t;
}

void BM_SnapshotMake(benchmark::State& state) {
  auto tree = cards(static_cast<int>(state.range(0)), "Tomar");
  for (auto _ : state) {
    // make consumes its argument, so each iteration needs a fresh copy, and that copy is part of
    // the measured time.
    auto copy = tree;
    benchmark::DoNotOptimize(a11y::Snapshot::make(std::move(copy), false, {}));
  }
  // Items are nodes, not cards: 10 cards make 4 * 10 + 2 = 42.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(tree.nodes.size()));
}
BENCHMARK(BM_SnapshotMake)->Arg(10)->Arg(100)->Arg(1000);

void BM_DiffUnchanged(benchmark::State& state) {
  auto a = a11y::Snapshot::make(cards(static_cast<int>(state.range(0)), "Tomar"), false, {});
  auto b = a11y::Snapshot::make(cards(static_cast<int>(state.range(0)), "Tomar"), false, {});
  for (auto _ : state) benchmark::DoNotOptimize(a11y::diff_trees(*a, *b));
}
BENCHMARK(BM_DiffUnchanged)->Arg(10)->Arg(100)->Arg(1000);

void BM_DiffEveryButtonRenamed(benchmark::State& state) {
  auto a = a11y::Snapshot::make(cards(static_cast<int>(state.range(0)), "Tomar"), false, {});
  // Ids and bounds match those of a; only the label of each button's text child differs, one node
  // in every card.
  auto b = a11y::Snapshot::make(cards(static_cast<int>(state.range(0)), "Devolver"), false, {});
  for (auto _ : state) benchmark::DoNotOptimize(a11y::diff_trees(*a, *b));
}
BENCHMARK(BM_DiffEveryButtonRenamed)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace
