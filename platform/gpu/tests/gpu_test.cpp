// Checks of the layer on the machine's Vulkan driver (lavapipe where there
// is no GPU); the surface checks need an X display and skip without one.

#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>

#include "gpu/blitter.hpp"
#include "gpu/gpu.hpp"
#include "gpu/sdl_window.hpp"
#include "triangle_frag.spv.hpp"
#include "triangle_vert.spv.hpp"

namespace {

using namespace gpu;

struct Gpu {
  Instance instance;
  Adapter adapter;
  Device device;
  Queue queue;
};

Gpu bring_up() {
  Gpu g;
  g.instance = Instance::create({});
  auto a = g.instance.request_adapter({PowerPreference::HighPerformance});
  EXPECT_TRUE(a.has_value());
  if (!a) return g;
  g.adapter = *a;
  auto d = g.adapter.request_device({"test-device", Limits{}, MemoryHints::MemoryUsage});
  EXPECT_TRUE(d.ok());
  if (d.ok()) std::tie(g.device, g.queue) = d.value();
  return g;
}

class GpuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    validation_before_ = validation_message_count();
    g_ = bring_up();
    ASSERT_TRUE(g_.device.valid());
    g_.device.set_uncaptured_error_callback([this](const Error& e) { uncaptured_.push_back(e.message); });
  }
  void TearDown() override {
    g_ = {};
    EXPECT_EQ(validation_message_count(), validation_before_) << "the validation layer reported messages";
  }

  Texture texture(TextureFormat f, uint32_t w, uint32_t h, uint32_t usage) {
    return g_.device.create_texture({"t", {w, h}, 1, 1, f, usage, {}});
  }

  // Reads a whole texture back, rows tightly packed.
  std::vector<uint8_t> read_back(const Texture& t) {
    const uint32_t bpt = bytes_per_texel(t.format());
    const uint32_t row = (t.size().width * bpt + 255) / 256 * 256;
    auto buf = g_.device.create_buffer({"rb", uint64_t{row} * t.size().height, BufferUsage::MapRead | BufferUsage::CopyDst});
    auto enc = g_.device.create_command_encoder("readback");
    enc.copy_texture_to_buffer({t}, {buf, {0, row, 0}}, t.size());
    g_.queue.submit(enc.finish());
    auto bytes = buf.map_read();
    EXPECT_TRUE(bytes.ok());
    std::vector<uint8_t> out;
    if (!bytes.ok()) return out;
    for (uint32_t y = 0; y < t.size().height; ++y)
      out.insert(out.end(), bytes->begin() + size_t{y} * row, bytes->begin() + size_t{y} * row + t.size().width * bpt);
    return out;
  }

  Gpu g_;
  std::vector<std::string> uncaptured_;
  uint64_t validation_before_ = 0;
};

TEST(GpuInstance, AdapterOnlyWithVulkanInTheBackEndSet) {
  struct Case {
    const char* name;
    Backends backends;
    bool adapter;
  } cases[] = {
      {"empty set", Backends::none(), false},
      {"GL alone", Backends::gl(), false},
      {"Vulkan alone", Backends::vulkan(), true},
      {"primary", Backends::primary(), true},
      {"all", Backends::all(), true},
  };
  for (const auto& c : cases) {
    auto inst = Instance::create({c.backends});
    EXPECT_EQ(inst.request_adapter({}).has_value(), c.adapter) << c.name;
  }
}

TEST(GpuInstance, CpuAdapterServesEveryPowerPreferenceUnlessFallbackIsForced) {
  auto inst = Instance::create({});
  for (auto p : {PowerPreference::None, PowerPreference::LowPower, PowerPreference::HighPerformance}) {
    auto a = inst.request_adapter({p});
    ASSERT_TRUE(a.has_value()) << name(p);
    EXPECT_EQ(a->info().backend, Backend::Vulkan);
    EXPECT_FALSE(a->info().name.empty());
  }
  // With a forced fallback only a CPU adapter may come back.
  if (auto a = inst.request_adapter({PowerPreference::None, true})) {
    EXPECT_EQ(a->info().device_type, DeviceType::Cpu);
  }
}

TEST(GpuInstance, DeviceKeepsLabelLimitsAndHint) {
  auto inst = Instance::create({});
  auto a = inst.request_adapter({});
  ASSERT_TRUE(a);
  Limits want;
  want.max_texture_dimension_2d = a->limits().max_texture_dimension_2d;
  auto d = a->request_device({"sorvane-hal-device", want, MemoryHints::MemoryUsage});
  ASSERT_TRUE(d.ok()) << d.error();
  EXPECT_EQ(d->first.label(), "sorvane-hal-device");
  EXPECT_EQ(d->first.limits().max_texture_dimension_2d, want.max_texture_dimension_2d);
  EXPECT_EQ(d->first.memory_hints(), MemoryHints::MemoryUsage);

  Limits beyond;
  beyond.max_texture_dimension_2d = a->limits().max_texture_dimension_2d * 2;
  auto bad = a->request_device({"x", beyond, MemoryHints::Performance});
  ASSERT_FALSE(bad.ok());
  EXPECT_NE(bad.error().find("max_texture_dimension_2d"), std::string::npos);
}

TEST_F(GpuTest, TextureRoundTripAndNewTexturesAreZero) {
  auto t = texture(TextureFormat::Rgba8Unorm, 37, 5, TextureUsage::CopyDst | TextureUsage::CopySrc);
  EXPECT_EQ(read_back(t), std::vector<uint8_t>(37 * 5 * 4, 0));

  std::vector<uint8_t> data(37 * 5 * 4);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
  g_.queue.write_texture({t}, data, {0, 37 * 4, 5}, {37, 5});
  EXPECT_EQ(read_back(t), data);

  // A sub-rectangle from a source with a row pitch of its own.
  std::vector<uint8_t> patch(3 * 100, 0xAB);
  auto r8 = texture(TextureFormat::R8Unorm, 8, 8, TextureUsage::CopyDst | TextureUsage::CopySrc);
  g_.queue.write_texture({r8, 6, 2}, patch, {0, 100, 0}, {2, 3});
  auto back = read_back(r8);
  for (uint32_t y = 0; y < 8; ++y)
    for (uint32_t x = 0; x < 8; ++x)
      EXPECT_EQ(back[y * 8 + x], (x >= 6 && y >= 2 && y < 5) ? 0xAB : 0) << x << "," << y;
  EXPECT_TRUE(uncaptured_.empty());
}

TEST_F(GpuTest, InvalidObjectsRaiseErrorsInsteadOfCrashing) {
  const uint32_t over = g_.device.limits().max_texture_dimension_2d + 1;
  g_.device.push_error_scope(ErrorFilter::Validation);
  auto t = texture(TextureFormat::Rgba8Unorm, over, 4, TextureUsage::TextureBinding);
  auto err = g_.device.pop_error_scope();
  ASSERT_TRUE(err.has_value());
  EXPECT_NE(err->message.find("max_texture_dimension_2d"), std::string::npos) << err->message;
  EXPECT_FALSE(t.valid());

  // Using the invalid texture: more errors, no crash; uncaught ones reach
  // the callback.
  auto view = t.create_view();
  EXPECT_FALSE(view.valid());
  auto enc = g_.device.create_command_encoder("bad");
  { auto pass = enc.begin_render_pass({"p", {view, LoadOp::Clear}}); }
  g_.queue.submit(enc.finish());
  EXPECT_GE(uncaptured_.size(), 3u);
  // Scopes nest; an empty scope gives nothing; popping too often is an error.
  g_.device.push_error_scope(ErrorFilter::Validation);
  EXPECT_FALSE(g_.device.pop_error_scope().has_value());
  EXPECT_TRUE(g_.device.pop_error_scope().has_value());
}

RenderPipeline triangle_pipeline(const Device& d, TextureFormat f) {
  auto pl = d.create_pipeline_layout({"tri-pl", {}});
  auto vs = d.create_shader_module({"tri-vs", gpu_test::triangle_vert});
  auto fs = d.create_shader_module({"tri-fs", gpu_test::triangle_frag});
  RenderPipelineDescriptor pd;
  pd.label = "tri";
  pd.layout = pl;
  pd.vertex = {vs};
  pd.fragment = {fs};
  pd.target = {f};
  return d.create_render_pipeline(pd);
}

TEST_F(GpuTest, TriangleIsDrawnWithYUp) {
  auto t = texture(TextureFormat::Rgba8Unorm, 64, 64, TextureUsage::RenderAttachment | TextureUsage::CopySrc);
  auto pipe = triangle_pipeline(g_.device, TextureFormat::Rgba8Unorm);
  ASSERT_TRUE(pipe.valid());
  auto enc = g_.device.create_command_encoder("tri");
  {
    auto pass = enc.begin_render_pass({"tri", {t.create_view(), LoadOp::Clear, {0, 0, 1, 1}}});
    pass.set_pipeline(pipe);
    pass.draw(3);
  }
  g_.queue.submit(enc.finish());
  auto px = read_back(t);
  auto at = [&](uint32_t x, uint32_t y) { return std::vector<uint8_t>(px.begin() + (y * 64 + x) * 4, px.begin() + (y * 64 + x) * 4 + 4); };
  const std::vector<uint8_t> red{255, 0, 0, 255}, blue{0, 0, 255, 255};
  EXPECT_EQ(at(32, 4), red);     // apex near the top row
  EXPECT_EQ(at(32, 30), red);    // upper half
  EXPECT_EQ(at(32, 40), blue);   // lower half is the clear colour
  EXPECT_EQ(at(2, 4), blue);     // outside the triangle's sides
  EXPECT_TRUE(uncaptured_.empty());
}

TEST_F(GpuTest, ScissorLimitsTheDraw) {
  auto t = texture(TextureFormat::Rgba8Unorm, 16, 16, TextureUsage::RenderAttachment | TextureUsage::CopySrc);
  auto pipe = triangle_pipeline(g_.device, TextureFormat::Rgba8Unorm);
  auto enc = g_.device.create_command_encoder("sc");
  {
    auto pass = enc.begin_render_pass({"sc", {t.create_view(), LoadOp::Clear, {0, 0, 0, 0}}});
    pass.set_pipeline(pipe);
    pass.set_scissor_rect(8, 0, 8, 8);
    pass.draw(3);
  }
  g_.queue.submit(enc.finish());
  auto px = read_back(t);
  EXPECT_EQ(px[(7 * 16 + 7) * 4], 0);     // left of the scissor
  EXPECT_EQ(px[(7 * 16 + 8) * 4], 255);   // inside
  EXPECT_EQ(px[(9 * 16 + 8) * 4 + 3], 0); // below the triangle's base
}

// Every texel lands on its own pixel, its channels swapped into the BGRA
// order and nothing else: alpha is neither applied nor premultiplied, and
// no pixel of the target (the seam of the pass's geometry, the last row
// and column) is left out or taken from a neighbour.
TEST_F(GpuTest, BlitterConvertsRgba8ToBgra8) {
  struct Case {
    uint32_t w, h;
  } cases[] = {{8, 4}, {1, 1}, {1, 37}, {129, 3}, {333, 271}, {960, 540}};
  TextureBlitter blit(g_.device, TextureFormat::Bgra8Unorm);
  uint32_t seed = 0x9e3779b9u;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
    auto src = texture(TextureFormat::Rgba8Unorm, c.w, c.h, TextureUsage::CopyDst | TextureUsage::TextureBinding);
    auto dst = texture(TextureFormat::Bgra8Unorm, c.w, c.h, TextureUsage::RenderAttachment | TextureUsage::CopySrc);
    const uint32_t row = (c.w * 4 + 255) / 256 * 256;
    std::vector<uint8_t> data(size_t{row} * c.h);
    for (auto& b : data) {
      seed = seed * 1664525u + 1013904223u;
      b = static_cast<uint8_t>(seed >> 24);
    }
    g_.queue.write_texture({src}, data, {0, row, c.h}, {c.w, c.h});
    auto enc = g_.device.create_command_encoder("blit");
    blit.copy(g_.device, enc, src.create_view(), dst.create_view());
    g_.queue.submit(enc.finish());
    const auto px = read_back(dst);
    size_t wrong = 0;
    for (uint32_t y = 0; y < c.h; ++y)
      for (uint32_t x = 0; x < c.w; ++x) {
        const uint8_t* in = &data[size_t{y} * row + size_t{x} * 4];
        const uint8_t* out = &px[(size_t{y} * c.w + x) * 4];
        const uint8_t want[4] = {in[2], in[1], in[0], in[3]};
        if (std::memcmp(out, want, 4) != 0 && wrong++ < 3)
          ADD_FAILURE() << "pixel " << x << "," << y << ": " << int(out[0]) << " " << int(out[1]) << " "
                        << int(out[2]) << " " << int(out[3]) << " for " << int(want[0]) << " " << int(want[1])
                        << " " << int(want[2]) << " " << int(want[3]);
      }
    EXPECT_EQ(wrong, 0u);
  }
  EXPECT_TRUE(uncaptured_.empty());
}

TEST_F(GpuTest, StagedWritesApplyInCallOrderBeforeTheSubmitsCommands) {
  auto buf = g_.device.create_buffer({"b", 16, BufferUsage::CopyDst | BufferUsage::CopySrc});
  auto rb = g_.device.create_buffer({"rb", 16, BufferUsage::CopyDst | BufferUsage::MapRead});
  const uint8_t a[16] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  const uint8_t b[8] = {2, 2, 2, 2, 2, 2, 2, 2};
  auto enc = g_.device.create_command_encoder("copy");
  enc.copy_buffer_to_buffer(buf, 0, rb, 0, 16);
  auto cmds = enc.finish();
  // Written after the commands were recorded, yet applied before them.
  g_.queue.write_buffer(buf, 0, a);
  g_.queue.write_buffer(buf, 4, b);
  g_.queue.submit(cmds);
  auto bytes = rb.map_read();
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(*bytes, (std::vector<uint8_t>{1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1}));

  // Not yet submitted: a write staged now is not in the buffer yet.
  g_.queue.write_buffer(buf, 0, b);
  auto enc2 = g_.device.create_command_encoder("copy2");
  enc2.copy_buffer_to_buffer(buf, 0, rb, 0, 16);
  g_.queue.submit(enc2.finish());
  EXPECT_EQ((*rb.map_read())[0], 2);
}

// Commands handed over for later join the next submission in call order
// with the staged writes: a copy between two writes sees the first one
// only, and a submission of nothing else carries them.
TEST_F(GpuTest, CommandsSubmittedLaterRunInCallOrderWithTheStagedWrites) {
  auto buf = g_.device.create_buffer({"b", 16, BufferUsage::CopyDst | BufferUsage::CopySrc});
  auto mid = g_.device.create_buffer({"mid", 16, BufferUsage::CopyDst | BufferUsage::CopySrc});
  auto rb = g_.device.create_buffer({"rb", 32, BufferUsage::CopyDst | BufferUsage::MapRead});
  auto unheld = g_.device.create_buffer({"unheld", 16, BufferUsage::CopyDst | BufferUsage::MapRead});
  const std::vector<uint8_t> first(16, 7), second(16, 9);
  g_.queue.write_buffer(buf, 0, first);
  auto enc = g_.device.create_command_encoder("later");
  enc.copy_buffer_to_buffer(buf, 0, mid, 0, 16);
  const CommandBuffer later = enc.finish();
  g_.queue.submit_later(later);
  EXPECT_TRUE(later.waiting());
  {
    // Dropped by its holder before the submission: the queue holds it.
    auto dropped = g_.device.create_command_encoder("dropped");
    dropped.copy_buffer_to_buffer(buf, 0, unheld, 0, 16);
    g_.queue.submit_later(dropped.finish());
  }
  g_.queue.write_buffer(buf, 0, second);
  // Nothing of the above has run until a submission: this one reads both.
  auto read = g_.device.create_command_encoder("read");
  read.copy_buffer_to_buffer(mid, 0, rb, 0, 16);
  read.copy_buffer_to_buffer(buf, 0, rb, 16, 16);
  g_.queue.submit(read.finish());
  EXPECT_FALSE(later.waiting());
  auto bytes = rb.map_read();
  ASSERT_TRUE(bytes.ok());
  std::vector<uint8_t> want(first);
  want.insert(want.end(), second.begin(), second.end());
  EXPECT_EQ(*bytes, want);
  EXPECT_EQ(*unheld.map_read(), first);

  // An invalid or already submitted buffer is refused at once, as a
  // submit refuses it.
  auto twice = g_.device.create_command_encoder("twice");
  auto done = twice.finish();
  g_.queue.submit(done);
  g_.device.push_error_scope(ErrorFilter::Validation);
  g_.queue.submit_later(done);
  auto e = g_.device.pop_error_scope();
  ASSERT_TRUE(e.has_value());
  EXPECT_NE(e->message.find("submitted twice"), std::string::npos) << e->message;
}

// Commands handed over for later keep what they use without the caller:
// a texture whose every handle is gone still reaches the GPU, and is let go
// once the submission that read it is done; when the device is lost or its
// last handle goes, what still waits is let go unrun.
TEST_F(GpuTest, WorkHandedOverForLaterIsOwnedByTheQueueUntilItIsDone) {
  const uint32_t W = 8, H = 4;
  std::vector<uint8_t> px(size_t{W} * H * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7 + 1);
  struct Staged {
    std::weak_ptr<detail::TextureImpl> source;
    std::weak_ptr<detail::CommandList> commands;
  };
  // A copy out of a texture nobody but the commands holds.
  auto stage = [&](const Buffer& into) {
    Staged out;
    auto t = texture(TextureFormat::Rgba8Unorm, W, H, TextureUsage::CopyDst | TextureUsage::CopySrc);
    g_.queue.write_texture({t}, px, {0, W * 4, H}, {W, H});
    auto enc = g_.device.create_command_encoder("unheld");
    enc.copy_texture_to_buffer({t}, {into, {0, 256, H}}, {W, H});
    CommandBuffer c = enc.finish();
    g_.queue.submit_later(c);
    out.source = t.impl;
    out.commands = c.impl;
    return out;
  };
  auto readback = [&] { return g_.device.create_buffer({"rb", 256 * H, BufferUsage::CopyDst | BufferUsage::MapRead}); };

  {
    SCOPED_TRACE("submitted");
    auto rb = readback();
    const Staged st = stage(rb);
    EXPECT_FALSE(st.source.expired()) << "the queue holds it while it waits";
    g_.queue.submit(g_.device.create_command_encoder().finish());
    auto bytes = rb.map_read();  // waits for the submission
    ASSERT_TRUE(bytes.ok());
    for (uint32_t y = 0; y < H; ++y)
      EXPECT_TRUE(std::equal(px.begin() + y * W * 4, px.begin() + (y + 1) * W * 4, bytes->begin() + y * 256)) << y;
    g_.device.poll_wait();
    EXPECT_TRUE(st.source.expired()) << "let go once its submission is done";
    EXPECT_TRUE(st.commands.expired());
  }
  {
    SCOPED_TRACE("device lost");
    auto rb = readback();
    const Staged st = stage(rb);
    g_.device.simulate_loss_for_testing();
    EXPECT_TRUE(st.source.expired());
    EXPECT_TRUE(st.commands.expired());
  }
}

TEST(GpuDevice, WorkStillStagedIsLetGoWithTheLastHandle) {
  Gpu g = bring_up();
  ASSERT_TRUE(g.device.valid());
  std::weak_ptr<detail::TextureImpl> source;
  {
    auto t = g.device.create_texture(
        {"t", {4, 4}, 1, 1, TextureFormat::Rgba8Unorm, TextureUsage::CopyDst | TextureUsage::CopySrc, {}});
    auto other = g.device.create_texture(
        {"other", {4, 4}, 1, 1, TextureFormat::Rgba8Unorm, TextureUsage::CopyDst | TextureUsage::CopySrc, {}});
    auto enc = g.device.create_command_encoder("never submitted");
    enc.copy_texture_to_texture({t}, {other}, {4, 4});
    g.queue.submit_later(enc.finish());
    source = t.impl;
  }
  EXPECT_FALSE(source.expired());
  g = {};
  // The staged commands held the texture, which holds the device (the
  // leak checker sees a device that outlived its handles).
  EXPECT_TRUE(source.expired());
}

// Every kind of write into a texture counts, when it is submitted (a
// queue write, or commands recorded earlier); reading it, sampling it and
// writing other textures do not.
TEST_F(GpuTest, ATexturesWriteCountMovesWithEveryWriteIntoItAlone) {
  namespace U = TextureUsage;
  const uint32_t all = U::CopyDst | U::CopySrc | U::RenderAttachment | U::TextureBinding | U::StorageBinding;
  auto t = texture(TextureFormat::Rgba8Unorm, 8, 8, all);
  auto other = texture(TextureFormat::Rgba8Unorm, 8, 8, all);
  auto buf = g_.device.create_buffer({"b", 256 * 8, BufferUsage::CopyDst | BufferUsage::CopySrc});
  const std::vector<uint8_t> px(8 * 8 * 4, 3);
  auto bgl = g_.device.create_bind_group_layout({"bgl",
                                                 {{0, ShaderStage::Fragment, StorageTextureBindingLayout{}}}});
  auto storage = g_.device.create_bind_group({"storage", bgl, {{0, t.create_view()}}});
  struct Case {
    const char* name;
    std::function<void(CommandEncoder&)> record;
    bool writes;
    bool staged = false;  // waits in the queue's staged work until the submission
  };
  const std::vector<Case> cases = {
      {"queue write", [&](CommandEncoder&) { g_.queue.write_texture({t}, px, {0, 32, 8}, {8, 8}); }, true, true},
      {"copy from a texture", [&](CommandEncoder& e) { e.copy_texture_to_texture({other}, {t}, {8, 8}); }, true},
      {"copy from a buffer", [&](CommandEncoder& e) { e.copy_buffer_to_texture({buf, {0, 256, 8}}, {t}, {8, 8}); },
       true},
      {"render pass onto it",
       [&](CommandEncoder& e) { e.begin_render_pass({"p", {t.create_view(), LoadOp::Clear, Color{1, 0, 0, 1}}}); },
       true},
      {"bound for storage in a pass",
       [&](CommandEncoder& e) {
         auto p = e.begin_render_pass({"p", {other.create_view(), LoadOp::Load, Color{}}});
         p.set_bind_group(0, storage);
       },
       true},
      {"copied out of", [&](CommandEncoder& e) { e.copy_texture_to_texture({t}, {other}, {8, 8}); }, false},
      {"read into a buffer", [&](CommandEncoder& e) { e.copy_texture_to_buffer({t}, {buf, {0, 256, 8}}, {8, 8}); },
       false},
      {"another texture written", [&](CommandEncoder&) { g_.queue.write_texture({other}, px, {0, 32, 8}, {8, 8}); },
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint64_t before = t.writes();
    auto enc = g_.device.create_command_encoder(c.name);
    c.record(enc);
    const CommandBuffer cmds = enc.finish();
    EXPECT_EQ(t.writes(), before) << "recorded or staged, not yet written";
    EXPECT_EQ(t.staged_writes(), c.staged ? 1u : 0u);
    EXPECT_EQ(cmds.writes_into(t), c.writes && !c.staged ? 1u : 0u);
    g_.queue.submit(cmds);
    EXPECT_EQ(t.writes() - before, c.writes ? 1u : 0u);
    EXPECT_EQ(t.staged_writes(), 0u);
  }
  // Commands handed over for later wait as staged writes, and count at the
  // submission that carries them; let go unrun, they never count.
  for (const bool lost : {false, true}) {
    SCOPED_TRACE(lost ? "let go unrun" : "submitted");
    const uint64_t before = t.writes();
    auto enc = g_.device.create_command_encoder("later");
    enc.copy_texture_to_texture({other}, {t}, {8, 8});
    enc.begin_render_pass({"p", {t.create_view(), LoadOp::Clear, Color{1, 0, 0, 1}}});
    g_.queue.submit_later(enc.finish());
    EXPECT_EQ(t.staged_writes(), 2u);
    if (lost) g_.device.simulate_loss_for_testing();
    else g_.queue.submit(g_.device.create_command_encoder().finish());
    EXPECT_EQ(t.staged_writes(), 0u);
    EXPECT_EQ(t.writes() - before, lost ? 0u : 2u);
  }
  EXPECT_TRUE(uncaptured_.empty());
}

// Writes share one staging ring: frames of one size reuse it, many writes
// staged for one submit outgrow it without losing the earlier ones, and
// every write lands whatever the ring's state.
TEST_F(GpuTest, StagingRingIsReusedAcrossFramesAndGrowsWithoutLosingWrites) {
  const uint32_t W = 64, H = 48;
  auto t = texture(TextureFormat::Rgba8Unorm, W, H, TextureUsage::CopyDst | TextureUsage::CopySrc);
  std::vector<uint8_t> frame(size_t{W} * H * 4);
  auto fill = [&](int k) {
    for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 31 + k * 17);
  };
  fill(0);
  g_.queue.write_texture({t}, frame, {0, W * 4, H}, {W, H});
  g_.queue.submit(g_.device.create_command_encoder().finish());
  const uint64_t after_first = g_.device.staging_buffers_created();
  EXPECT_EQ(after_first, 1u);
  for (int k = 1; k <= 12; ++k) {
    fill(k);
    g_.queue.write_texture({t}, frame, {0, W * 4, H}, {W, H});
    g_.queue.submit(g_.device.create_command_encoder().finish());
  }
  EXPECT_EQ(read_back(t), frame);
  EXPECT_EQ(g_.device.staging_buffers_created(), after_first);

  // Row strips staged for one submit, together larger than the ring: the
  // ring is replaced while the earlier strips still wait in the old one.
  const uint32_t BW = 512, BH = 512;
  auto big = texture(TextureFormat::Rgba8Unorm, BW, BH, TextureUsage::CopyDst | TextureUsage::CopySrc);
  std::vector<uint8_t> image(size_t{BW} * BH * 4);
  for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>((i / 4) * 13 + i % 4);
  for (uint32_t y = 0; y < BH; y += 64)
    g_.queue.write_texture({big, 0, y}, image, {uint64_t{y} * BW * 4, BW * 4, 64}, {BW, 64});
  g_.queue.submit(g_.device.create_command_encoder().finish());
  EXPECT_EQ(read_back(big), image);
  EXPECT_GT(g_.device.staging_buffers_created(), after_first);
  // A small write after the growth lands in the new ring.
  const uint8_t texel[4] = {9, 8, 7, 6};
  g_.queue.write_texture({t, 3, 2}, texel, {0, 4, 1}, {1, 1});
  g_.queue.submit(g_.device.create_command_encoder().finish());
  auto back = read_back(t);
  EXPECT_EQ(std::vector<uint8_t>(back.begin() + (2 * W + 3) * 4, back.begin() + (2 * W + 3) * 4 + 4),
            (std::vector<uint8_t>{9, 8, 7, 6}));
  EXPECT_TRUE(uncaptured_.empty());
}

TEST_F(GpuTest, DeviceLossFiresOnceAndLaterOperationsAreHarmless) {
  int fired = 0;
  DeviceLostReason reason = DeviceLostReason::Destroyed;
  g_.device.set_device_lost_callback([&](DeviceLostReason r, const std::string&) {
    ++fired;
    reason = r;
  });
  g_.device.simulate_loss_for_testing();
  g_.device.simulate_loss_for_testing();
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(reason, DeviceLostReason::Unknown);
  EXPECT_TRUE(g_.device.is_lost());
  auto t = texture(TextureFormat::Rgba8Unorm, 4, 4, TextureUsage::CopyDst);
  EXPECT_FALSE(t.valid());
  g_.queue.write_texture({t}, std::vector<uint8_t>(64), {0, 16, 4}, {4, 4});
  auto enc = g_.device.create_command_encoder();
  g_.queue.submit(enc.finish());
  g_.device.poll_wait();
  EXPECT_TRUE(uncaptured_.empty());  // a lost device reports nothing more
}

TEST(GpuDevice, NormalReleaseNeverReportsLoss) {
  int fired = 0;
  {
    Gpu g = bring_up();
    ASSERT_TRUE(g.device.valid());
    g.device.set_device_lost_callback([&](DeviceLostReason, const std::string&) { ++fired; });
    auto t = g.device.create_texture({"t", {4, 4}, 1, 1, TextureFormat::Rgba8Unorm, TextureUsage::CopyDst, {}});
    g.queue.submit(g.device.create_command_encoder().finish());
  }
  EXPECT_EQ(fired, 0);
}

// A window whose client size is what the test says: the SDL window's own
// size, or one kept from before, as a shell that has not yet seen the
// server's resize event would report it.
class ToldWindow final : public NativeWindow {
 public:
  explicit ToldWindow(SDL_Window* w) : sdl_(w), inner_(sdl_window(w)) {}
  SurfaceTarget surface_target() const override { return inner_->surface_target(); }
  Extent client_size() const override { return told_ ? *told_ : inner_->client_size(); }
  void tell(std::optional<Extent> size) { told_ = size; }
  SDL_Window* sdl() const { return sdl_; }

 private:
  SDL_Window* sdl_;
  std::shared_ptr<NativeWindow> inner_;
  std::optional<Extent> told_;
};

void pump() {
  for (int i = 0; i < 20; ++i) SDL_PumpEvents(), SDL_Delay(5);
}

// Frames on a swap chain ask the window server nothing while nothing says
// the window changed; a resize shows at the next request, through either
// sign of it, as Outdated, and the swap chain configured again takes the
// window's new extent.
TEST_F(GpuTest, ASurfaceAsksForTheWindowsExtentOnlyWhenToldItMayHaveChanged) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  enum class Sign { Driver, ClientSize, ClientSizeAlone };
  struct Case {
    const char* name;
    Sign sign;
    Extent resized_to;  // the X window's size after the change
    SurfaceStatus first;  // the first request after it
    Extent then;          // the swap chain's extent after it
  } cases[] = {
      // The shell has not seen the resize: the driver's suboptimal image
      // is the only sign.
      {"the driver's suboptimal image", Sign::Driver, {200, 150}, SurfaceStatus::Outdated, {200, 150}},
      {"the window's client size", Sign::ClientSize, {200, 150}, SurfaceStatus::Outdated, {200, 150}},
      // A client size that moved without the window: one question, and the
      // image of the extent that still holds.
      {"a client size that changed alone", Sign::ClientSizeAlone, {160, 120}, SurfaceStatus::Good, {160, 120}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SDL_Window* sdl = SDL_CreateWindow("gpu-surface-test", 0, 0, 160, 120, SDL_WINDOW_SHOWN);
    ASSERT_NE(sdl, nullptr) << SDL_GetError();
    pump();
    {
      auto window = std::make_shared<ToldWindow>(sdl);
      auto made = g_.instance.create_surface(window);
      ASSERT_TRUE(made.ok()) << made.error();
      const Surface surface = made.value();
      const SurfaceConfiguration config{TextureUsage::RenderAttachment, TextureFormat::Bgra8Unorm, 160, 120,
                                        PresentMode::Fifo, 2, CompositeAlphaMode::Auto, {}};
      surface.configure(g_.device, config);
      auto frame = [&](SurfaceStatus want, Extent size) {
        SurfaceTexture st = surface.get_current_texture();
        EXPECT_EQ(name(st.status), name(want));
        if (st.status != SurfaceStatus::Good) return;
        EXPECT_EQ(st.texture.size(), size);
        st.present();
      };
      for (int i = 0; i < 5; ++i) frame(SurfaceStatus::Good, {160, 120});
      EXPECT_EQ(surface.extent_queries(), 0u) << "steady frames ask nothing";

      if (c.sign == Sign::Driver) window->tell(Extent{160, 120});
      if (c.sign == Sign::ClientSizeAlone) window->tell(Extent{320, 240});
      SDL_SetWindowSize(sdl, static_cast<int>(c.resized_to.width), static_cast<int>(c.resized_to.height));
      pump();
      frame(c.first, {160, 120});
      EXPECT_EQ(surface.extent_queries(), 1u);
      if (c.first == SurfaceStatus::Outdated) surface.configure(g_.device, config);
      for (int i = 0; i < 3; ++i) frame(SurfaceStatus::Good, c.then);
      EXPECT_EQ(surface.extent_queries(), 1u) << "the frames after it ask nothing";
      g_.device.poll_wait();
    }
    SDL_DestroyWindow(sdl);
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  EXPECT_TRUE(uncaptured_.empty()) << uncaptured_.front();
}

// A swap-chain image's default view is made once and handed out at every
// frame that image comes back; a swap chain made again has views of its
// own, and the old ones go once nothing holds them (nothing keeps an image
// and its view alive between them).
TEST_F(GpuTest, ASwapChainImageKeepsItsViewUntilItsSwapChainGoes) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
  SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  SDL_Window* sdl = SDL_CreateWindow("gpu-view-test", 0, 0, 96, 64, SDL_WINDOW_SHOWN);
  ASSERT_NE(sdl, nullptr) << SDL_GetError();
  pump();
  std::vector<std::weak_ptr<detail::TextureViewImpl>> first_views;
  {
    auto made = g_.instance.create_surface(sdl_window(sdl));
    ASSERT_TRUE(made.ok()) << made.error();
    const Surface surface = made.value();
    const SurfaceConfiguration config{TextureUsage::RenderAttachment, TextureFormat::Bgra8Unorm, 96, 64,
                                      PresentMode::Fifo, 2, CompositeAlphaMode::Auto, {}};
    surface.configure(g_.device, config);
    // The views seen for each image, by the image.
    std::map<detail::TextureImpl*, std::shared_ptr<detail::TextureViewImpl>> seen;
    auto frames = [&](int n, bool fresh) {
      for (int i = 0; i < n; ++i) {
        SurfaceTexture st = surface.get_current_texture();
        ASSERT_EQ(name(st.status), name(SurfaceStatus::Good));
        const TextureView view = st.texture.create_view();
        ASSERT_TRUE(view.valid());
        auto [at, added] = seen.try_emplace(st.texture.impl.get(), view.impl);
        if (!added) {
          EXPECT_EQ(at->second, view.impl) << "frame " << i << ": the image's view made again";
        }
        if (added && fresh) first_views.push_back(view.impl);
        // A view of another format is the caller's own, never the kept one.
        EXPECT_NE(st.texture.create_view({"other", TextureFormat::Bgra8Unorm}).impl, view.impl);
        auto enc = g_.device.create_command_encoder("view-test");
        { auto pass = enc.begin_render_pass({"clear", {view, LoadOp::Clear, Color{0, 0, 1, 1}}}); }
        st.present(enc.finish());
      }
    };
    frames(8, true);
    EXPECT_LT(seen.size(), 8u) << "no image came back";
    seen.clear();
    SDL_SetWindowSize(sdl, 128, 80);
    pump();
    SurfaceTexture outdated = surface.get_current_texture();
    EXPECT_EQ(name(outdated.status), name(SurfaceStatus::Outdated));
    surface.configure(g_.device, config);
    frames(8, false);
    EXPECT_LT(seen.size(), 8u) << "no image came back";
    for (const auto& [image, view] : seen)
      for (const auto& old : first_views) EXPECT_NE(old.lock(), view) << "a view of the first swap chain came back";
    g_.device.poll_wait();
  }
  g_.device.poll_wait();
  for (const auto& v : first_views) EXPECT_TRUE(v.expired()) << "a view of the first swap chain outlived it";
  SDL_DestroyWindow(sdl);
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
  EXPECT_TRUE(uncaptured_.empty()) << uncaptured_.front();
}

}  // namespace
