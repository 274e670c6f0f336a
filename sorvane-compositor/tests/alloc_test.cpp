// A steady frame's mounting allocates nothing but the text-measure copies of
// leaf texts. Heap allocations are counted through a replaced operator new,
// which is why this test is a binary of its own.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "fixtures.hpp"
#include "sorvane_compositor/render/retenido.hpp"

namespace {
std::atomic<long> g_allocations{0};
}

// The replacements pair malloc with free by construction; g++ cannot see
// that through the replaced operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace sorvane_compositor {
namespace {

using render::retenido::mount_incremental_reciclando;
using render::retenido::RetainedLayout;
using testing::TestMsg;
using testing::V;

constexpr int kRows = 40;

// A list of card-like rows: a row with a title leaf (long enough to live on
// the heap), a status leaf, and a button with a click message and a border.
V frame_tree() {
  std::vector<V> rows;
  for (int i = 0; i < kRows; ++i) {
    V title = testing::label("objeto número " + std::to_string(1000 + i) + " del común");
    V status = testing::label("disponible para tomar prestado");
    V button = V().text("Tomar el objeto ahora", 14, {}).on_click(TestMsg{"tomar"}).border(1, {});
    button.style = testing::fixed(120, 40);
    V row = V().children(testing::list(std::move(title), std::move(status), std::move(button)));
    row.style.size.height = boxlayout::Dimension::length(64);
    rows.push_back(std::move(row));
  }
  return testing::column(std::move(rows));
}

TEST(MountAllocations, SteadyFrameAllocatesNothing) {
  sorvane_layout::LayoutTree tree;
  std::optional<RetainedLayout> retained;
  std::optional<Mounted<TestMsg>> previous;
  long counted = 0;
  for (int frame = 0; frame < 5; ++frame) {
    V view = frame_tree();
    long before = g_allocations.load();
    auto r = mount_incremental_reciclando(tree, std::move(view), std::move(retained), std::move(previous));
    counted = g_allocations.load() - before;
    EXPECT_EQ(r.reused, frame > 0);
    retained = std::move(r.retained);
    previous = std::move(r.mounted);
  }
  // Every text is the last frame's: its measured copy is moved on, not
  // copied again.
  EXPECT_EQ(counted, 0);
}

}  // namespace
}  // namespace sorvane_compositor
