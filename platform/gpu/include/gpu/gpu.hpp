#pragma once
// A WebGPU-shaped layer over Vulkan 1.3. Handles share their object when
// copied; an object lives until its last handle is gone and the GPU is done
// with it. Invalid input raises an error on the device (caught by an error
// scope, or handed to the uncaptured-error callback) and yields an invalid
// object instead of a crash. Clip space has y up; texture coordinate (0, 0)
// is the top-left texel. New textures and buffers start zeroed.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "gpu/types.hpp"
#include "gpu/window.hpp"

#pragma push_macro("None")
#pragma push_macro("Always")
#undef None
#undef Always

namespace gpu {

namespace detail {
struct InstanceCore;
struct AdapterImpl;
struct DeviceCore;
struct BufferImpl;
struct TextureImpl;
struct TextureViewImpl;
struct SamplerImpl;
struct ShaderModuleImpl;
struct BindGroupLayoutImpl;
struct BindGroupImpl;
struct PipelineLayoutImpl;
struct RenderPipelineImpl;
struct EncoderImpl;
struct CommandList;
struct SurfaceImpl;
}  // namespace detail

class Device;
class Surface;

// ---- resources -------------------------------------------------------------

struct BufferDescriptor {
  std::string label;
  uint64_t size = 0;
  uint32_t usage = 0;  // BufferUsage bits
};

class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(std::shared_ptr<detail::BufferImpl> i) : impl(std::move(i)) {}
  bool valid() const;
  uint64_t size() const;
  uint32_t usage() const;
  // Waits for the work submitted so far and returns the buffer's bytes.
  // The buffer needs MapRead usage.
  base::Result<std::vector<uint8_t>, Error> map_read() const;
  std::shared_ptr<detail::BufferImpl> impl;
};

struct TextureDescriptor {
  std::string label;
  Extent size;
  uint32_t mip_level_count = 1;
  uint32_t sample_count = 1;
  TextureFormat format = TextureFormat::Rgba8Unorm;
  uint32_t usage = 0;  // TextureUsage bits
  std::vector<TextureFormat> view_formats;
};

struct TextureViewDescriptor {
  std::string label;
  std::optional<TextureFormat> format;
};

class TextureView {
 public:
  TextureView() = default;
  explicit TextureView(std::shared_ptr<detail::TextureViewImpl> i) : impl(std::move(i)) {}
  bool valid() const;
  // The texture the view was made on (for uploads into a view's texture).
  class Texture texture() const;
  std::shared_ptr<detail::TextureViewImpl> impl;
};

class Texture {
 public:
  Texture() = default;
  explicit Texture(std::shared_ptr<detail::TextureImpl> i) : impl(std::move(i)) {}
  bool valid() const;
  Extent size() const;
  TextureFormat format() const;
  uint32_t usage() const;
  // How many writes into the texture have been submitted (copies into it,
  // render passes onto it or binding it for storage, queue writes), each
  // counted when the submission that carries it is made, in submission
  // order: a caller that kept the count after its own writes, plus what
  // its commands still waiting will add (`CommandBuffer::writes_into`),
  // knows whether anything else has reached the texture since. Work
  // recorded earlier and submitted later counts when it is submitted.
  uint64_t writes() const;
  // How many writes into the texture wait in the queue's staged work
  // (queue writes, commands handed to `Queue::submit_later`): they run
  // before anything submitted from now on, and count in `writes()` then.
  uint64_t staged_writes() const;
  TextureView create_view(const TextureViewDescriptor& desc = {}) const;
  std::shared_ptr<detail::TextureImpl> impl;
};

enum class FilterMode : uint8_t { Nearest, Linear };
enum class AddressMode : uint8_t { ClampToEdge, Repeat, MirrorRepeat, ClampToBorder };
enum class CompareFunction : uint8_t { Never, Less, Equal, LessEqual, Greater, NotEqual, GreaterEqual, Always };
enum class SamplerBorderColor : uint8_t { TransparentBlack, OpaqueBlack, OpaqueWhite };

struct SamplerDescriptor {
  std::string label;
  AddressMode address_mode_u = AddressMode::ClampToEdge;
  AddressMode address_mode_v = AddressMode::ClampToEdge;
  AddressMode address_mode_w = AddressMode::ClampToEdge;
  FilterMode mag_filter = FilterMode::Nearest;
  FilterMode min_filter = FilterMode::Nearest;
  FilterMode mipmap_filter = FilterMode::Nearest;
  float lod_min_clamp = 0.0f;
  float lod_max_clamp = 32.0f;
  std::optional<CompareFunction> compare;
  uint16_t anisotropy_clamp = 1;
  std::optional<SamplerBorderColor> border_color;
};

class Sampler {
 public:
  Sampler() = default;
  explicit Sampler(std::shared_ptr<detail::SamplerImpl> i) : impl(std::move(i)) {}
  bool valid() const;
  std::shared_ptr<detail::SamplerImpl> impl;
};

// SPIR-V words, as the build embeds them from GLSL.
struct ShaderModuleDescriptor {
  std::string label;
  std::span<const uint32_t> spirv;
};

class ShaderModule {
 public:
  ShaderModule() = default;
  explicit ShaderModule(std::shared_ptr<detail::ShaderModuleImpl> i) : impl(std::move(i)) {}
  bool valid() const;
  std::shared_ptr<detail::ShaderModuleImpl> impl;
};

// ---- bindings --------------------------------------------------------------

enum class BufferBindingType : uint8_t { Uniform, Storage, ReadOnlyStorage };
enum class SamplerBindingType : uint8_t { Filtering, NonFiltering, Comparison };
enum class TextureSampleType : uint8_t { FloatFilterable, FloatUnfilterable, Depth, Sint, Uint };
enum class StorageTextureAccess : uint8_t { WriteOnly, ReadOnly, ReadWrite };

struct BufferBindingLayout {
  BufferBindingType type = BufferBindingType::Uniform;
  bool has_dynamic_offset = false;
  uint64_t min_binding_size = 0;
};
struct SamplerBindingLayout {
  SamplerBindingType type = SamplerBindingType::Filtering;
};
struct TextureBindingLayout {  // 2D views only
  TextureSampleType sample_type = TextureSampleType::FloatFilterable;
  bool multisampled = false;
};
struct StorageTextureBindingLayout {
  StorageTextureAccess access = StorageTextureAccess::WriteOnly;
  TextureFormat format = TextureFormat::Rgba8Unorm;
};
using BindingType =
    std::variant<BufferBindingLayout, SamplerBindingLayout, TextureBindingLayout, StorageTextureBindingLayout>;

struct BindGroupLayoutEntry {
  uint32_t binding = 0;
  uint32_t visibility = 0;  // ShaderStage bits
  BindingType type;
};
struct BindGroupLayoutDescriptor {
  std::string label;
  std::vector<BindGroupLayoutEntry> entries;
};

class BindGroupLayout {
 public:
  BindGroupLayout() = default;
  explicit BindGroupLayout(std::shared_ptr<detail::BindGroupLayoutImpl> i) : impl(std::move(i)) {}
  bool valid() const;
  std::shared_ptr<detail::BindGroupLayoutImpl> impl;
};

struct BufferBinding {
  Buffer buffer;
  uint64_t offset = 0;
  std::optional<uint64_t> size;  // to the end when absent
};
using BindingResource = std::variant<BufferBinding, Sampler, TextureView>;

struct BindGroupEntry {
  uint32_t binding = 0;
  BindingResource resource;
};
struct BindGroupDescriptor {
  std::string label;
  BindGroupLayout layout;
  std::vector<BindGroupEntry> entries;
};

class BindGroup {
 public:
  BindGroup() = default;
  explicit BindGroup(std::shared_ptr<detail::BindGroupImpl> i) : impl(std::move(i)) {}
  bool valid() const;
  std::shared_ptr<detail::BindGroupImpl> impl;
};

struct PipelineLayoutDescriptor {
  std::string label;
  std::vector<BindGroupLayout> bind_group_layouts;
};

class PipelineLayout {
 public:
  PipelineLayout() = default;
  explicit PipelineLayout(std::shared_ptr<detail::PipelineLayoutImpl> i) : impl(std::move(i)) {}
  bool valid() const;
  std::shared_ptr<detail::PipelineLayoutImpl> impl;
};

// ---- render pipelines ------------------------------------------------------

enum class BlendFactor : uint8_t {
  Zero, One, Src, OneMinusSrc, SrcAlpha, OneMinusSrcAlpha, Dst, OneMinusDst, DstAlpha, OneMinusDstAlpha,
};
enum class BlendOperation : uint8_t { Add, Subtract, ReverseSubtract, Min, Max };

struct BlendComponent {
  BlendFactor src_factor = BlendFactor::One;
  BlendFactor dst_factor = BlendFactor::Zero;
  BlendOperation operation = BlendOperation::Add;
};
struct BlendState {
  BlendComponent color;
  BlendComponent alpha;
  static BlendState premultiplied_alpha_blending() {
    BlendComponent c{BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add};
    return {c, c};
  }
  static BlendState alpha_blending() {
    return {{BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add},
            {BlendFactor::One, BlendFactor::OneMinusSrcAlpha, BlendOperation::Add}};
  }
};

namespace ColorWrites {
enum : uint32_t { Red = 1, Green = 2, Blue = 4, Alpha = 8, All = 15 };
}

struct ColorTargetState {
  TextureFormat format = TextureFormat::Rgba8Unorm;
  std::optional<BlendState> blend;
  uint32_t write_mask = ColorWrites::All;
};

struct ProgrammableStage {
  ShaderModule module;
  std::string entry_point = "main";
};

enum class FrontFace : uint8_t { Ccw, Cw };
enum class CullMode : uint8_t { None, Front, Back };

// Always a triangle list without vertex buffers: vertices come from
// the vertex index.
struct PrimitiveState {
  FrontFace front_face = FrontFace::Ccw;
  CullMode cull_mode = CullMode::None;
};

struct RenderPipelineDescriptor {
  std::string label;
  PipelineLayout layout;
  ProgrammableStage vertex;
  ProgrammableStage fragment;
  ColorTargetState target;
  PrimitiveState primitive;
};

class RenderPipeline {
 public:
  RenderPipeline() = default;
  explicit RenderPipeline(std::shared_ptr<detail::RenderPipelineImpl> i) : impl(std::move(i)) {}
  bool valid() const;
  std::shared_ptr<detail::RenderPipelineImpl> impl;
};

// ---- commands --------------------------------------------------------------

struct Color {
  double r = 0, g = 0, b = 0, a = 0;
};
enum class LoadOp : uint8_t { Clear, Load };
enum class StoreOp : uint8_t { Store, Discard };

struct RenderPassColorAttachment {
  TextureView view;
  LoadOp load = LoadOp::Load;
  Color clear_value;
  StoreOp store = StoreOp::Store;
};
struct RenderPassDescriptor {
  std::string label;
  RenderPassColorAttachment color;
};

struct ImageCopyTexture {
  Texture texture;
  uint32_t x = 0;
  uint32_t y = 0;
};
struct ImageDataLayout {
  uint64_t offset = 0;
  uint32_t bytes_per_row = 0;
  uint32_t rows_per_image = 0;  // 0: the copy's height
};
struct ImageCopyBuffer {
  Buffer buffer;
  ImageDataLayout layout;
};

// Finished commands, ready for Queue::submit.
class CommandBuffer {
 public:
  CommandBuffer() = default;
  explicit CommandBuffer(std::shared_ptr<detail::CommandList> i) : impl(std::move(i)) {}
  bool valid() const;
  // Handed to Queue::submit_later and not yet recorded into a submission.
  bool waiting() const;
  // How many writes into `texture` these commands make: what its
  // `Texture::writes()` gains when they are submitted.
  uint64_t writes_into(const Texture& texture) const;
  std::shared_ptr<detail::CommandList> impl;
};

class RenderPass {
 public:
  RenderPass() = default;
  RenderPass(const RenderPass&) = delete;
  RenderPass& operator=(const RenderPass&) = delete;
  RenderPass(RenderPass&&) noexcept;
  RenderPass& operator=(RenderPass&&) noexcept;
  ~RenderPass();

  void set_pipeline(const RenderPipeline& pipeline);
  void set_bind_group(uint32_t index, const BindGroup& group);
  void set_scissor_rect(uint32_t x, uint32_t y, uint32_t width, uint32_t height);
  void draw(uint32_t vertex_count, uint32_t instance_count = 1, uint32_t first_vertex = 0,
            uint32_t first_instance = 0);
  // Ends the pass; the destructor ends it too.
  void end();

  std::shared_ptr<detail::EncoderImpl> encoder;
};

class CommandEncoder {
 public:
  CommandEncoder() = default;
  explicit CommandEncoder(std::shared_ptr<detail::EncoderImpl> i) : impl(std::move(i)) {}
  bool valid() const;
  RenderPass begin_render_pass(const RenderPassDescriptor& desc);
  void copy_buffer_to_buffer(const Buffer& src, uint64_t src_offset, const Buffer& dst, uint64_t dst_offset,
                             uint64_t size);
  void copy_texture_to_buffer(const ImageCopyTexture& src, const ImageCopyBuffer& dst, Extent size);
  void copy_buffer_to_texture(const ImageCopyBuffer& src, const ImageCopyTexture& dst, Extent size);
  void copy_texture_to_texture(const ImageCopyTexture& src, const ImageCopyTexture& dst, Extent size);
  CommandBuffer finish();
  std::shared_ptr<detail::EncoderImpl> impl;
};

// ---- device and queue --------------------------------------------------------

struct DeviceDescriptor {
  std::string label;
  Limits required_limits;
  MemoryHints memory_hints = MemoryHints::Performance;
};

using DeviceLostCallback = std::function<void(DeviceLostReason, const std::string&)>;
using UncapturedErrorCallback = std::function<void(const Error&)>;

class Queue {
 public:
  Queue() = default;
  explicit Queue(std::shared_ptr<detail::DeviceCore> c) : core(std::move(c)) {}
  // Staged: applied at the next submit, in call order, before that
  // submit's commands. A write whose target is dropped before then is
  // left out (nothing could read it).
  void write_buffer(const Buffer& buffer, uint64_t offset, std::span<const uint8_t> data) const;
  void write_texture(const ImageCopyTexture& dst, std::span<const uint8_t> data, const ImageDataLayout& layout,
                     Extent size) const;
  // The staged work, then `buffers`, in one submission, which keeps them
  // and what they use until the GPU is done with it.
  void submit(std::span<const CommandBuffer> buffers) const;
  void submit(const CommandBuffer& buffer) const { submit(std::span<const CommandBuffer>(&buffer, 1)); }
  // Staged like the writes: recorded into the next submission, in call
  // order with them, before that submission's own commands. Work that
  // needs no submission of its own joins the one that follows (a frame's
  // present) instead of waking the queue once more. The queue owns the
  // commands from here, and with them every texture, buffer and bind group
  // they use, until the submission that carries them is done on the GPU:
  // the caller may drop its handle at once. Staged work is let go unrun
  // when the device is lost, and when the last device and queue handle
  // goes (nothing could submit it any more).
  void submit_later(const CommandBuffer& buffer) const;
  std::shared_ptr<detail::DeviceCore> core;
};

class Device {
 public:
  Device() = default;
  explicit Device(std::shared_ptr<detail::DeviceCore> c) : core(std::move(c)) {}
  bool valid() const;
  const std::string& label() const;
  Limits limits() const;
  MemoryHints memory_hints() const;
  // How many staging buffers queue writes have needed so far: writes share
  // one persistent ring, replaced only when a write outgrows it.
  uint64_t staging_buffers_created() const;

  Buffer create_buffer(const BufferDescriptor& desc) const;
  Texture create_texture(const TextureDescriptor& desc) const;
  Sampler create_sampler(const SamplerDescriptor& desc) const;
  ShaderModule create_shader_module(const ShaderModuleDescriptor& desc) const;
  BindGroupLayout create_bind_group_layout(const BindGroupLayoutDescriptor& desc) const;
  BindGroup create_bind_group(const BindGroupDescriptor& desc) const;
  PipelineLayout create_pipeline_layout(const PipelineLayoutDescriptor& desc) const;
  RenderPipeline create_render_pipeline(const RenderPipelineDescriptor& desc) const;
  CommandEncoder create_command_encoder(const std::string& label = {}) const;

  void push_error_scope(ErrorFilter filter) const;
  // The first error the innermost scope caught, if any. Popping with no
  // scope pushed is itself an error, returned here.
  std::optional<Error> pop_error_scope() const;

  // Called at most once, on the thread that met the loss. Releasing a
  // device in the normal way never calls it.
  void set_device_lost_callback(DeviceLostCallback cb) const;
  void set_uncaptured_error_callback(UncapturedErrorCallback cb) const;

  // Waits for every submitted command to finish.
  void poll_wait() const;
  bool is_lost() const;
  // Test hook: behaves as if the driver reported the device lost.
  void simulate_loss_for_testing(const std::string& message = "simulated device loss") const;

  std::shared_ptr<detail::DeviceCore> core;
};

// ---- surfaces --------------------------------------------------------------

struct SurfaceCapabilities {
  std::vector<TextureFormat> formats;  // in the surface's order
  std::vector<PresentMode> present_modes;
  std::vector<CompositeAlphaMode> alpha_modes;
  uint32_t usages = TextureUsage::RenderAttachment;
};

struct SurfaceConfiguration {
  uint32_t usage = TextureUsage::RenderAttachment;
  TextureFormat format = TextureFormat::Bgra8Unorm;
  uint32_t width = 0;
  uint32_t height = 0;
  PresentMode present_mode = PresentMode::Fifo;
  uint32_t desired_maximum_frame_latency = 2;
  CompositeAlphaMode alpha_mode = CompositeAlphaMode::Auto;
  std::vector<TextureFormat> view_formats;
};

enum class SurfaceStatus : uint8_t { Good, Suboptimal, Timeout, Outdated, Lost, Occluded, Validation };
std::string_view name(SurfaceStatus);

class SurfaceTexture {
 public:
  SurfaceTexture() = default;
  SurfaceTexture(const SurfaceTexture&) = delete;
  SurfaceTexture& operator=(const SurfaceTexture&) = delete;
  SurfaceTexture(SurfaceTexture&&) noexcept;
  SurfaceTexture& operator=(SurfaceTexture&&) noexcept;
  // Dropping a texture without presenting it gives it back unshown.
  ~SurfaceTexture();

  void present();
  // Submits `commands` and hands the image to the window system in one
  // submission, then presents: the same as submitting them and presenting,
  // with one submission less for the queue to run and signal.
  void present(std::span<const CommandBuffer> commands);
  void present(const CommandBuffer& commands) { present(std::span<const CommandBuffer>(&commands, 1)); }

  Texture texture;
  SurfaceStatus status = SurfaceStatus::Validation;
  std::shared_ptr<detail::SurfaceImpl> surface;
};

class Surface {
 public:
  Surface() = default;
  explicit Surface(std::shared_ptr<detail::SurfaceImpl> i) : impl(std::move(i)) {}
  bool valid() const;
  SurfaceCapabilities capabilities(const class Adapter& adapter) const;
  // Errors go to the device's error scopes.
  void configure(const Device& device, const SurfaceConfiguration& config) const;
  // Ask the window system for the window's extent (a round trip to its
  // server) only when the driver or the window's client size gave a sign
  // of a resize; a changed extent answers Outdated.
  SurfaceTexture get_current_texture() const;
  // How often get_current_texture asked the window system for the extent.
  uint64_t extent_queries() const;
  std::shared_ptr<detail::SurfaceImpl> impl;
};

// ---- instance and adapters -----------------------------------------------------

class Adapter {
 public:
  Adapter() = default;
  explicit Adapter(std::shared_ptr<detail::AdapterImpl> i) : impl(std::move(i)) {}
  AdapterInfo info() const;
  Limits limits() const;
  bool is_surface_supported(const Surface& surface) const;
  base::Result<std::pair<Device, Queue>, std::string> request_device(const DeviceDescriptor& desc) const;
  std::shared_ptr<detail::AdapterImpl> impl;
};

struct InstanceDescriptor {
  Backends backends = Backends::primary();
  // Display-handle source; kept alive by the instance.
  std::shared_ptr<NativeWindow> display;
  // The Khronos validation layer, when installed. Unset: on when the
  // environment variable GPU_VALIDATION is "1".
  std::optional<bool> validation;
};

struct RequestAdapterOptions {
  PowerPreference power_preference = PowerPreference::None;
  bool force_fallback_adapter = false;
  const Surface* compatible_surface = nullptr;
};

class Instance {
 public:
  Instance() = default;
  explicit Instance(std::shared_ptr<detail::InstanceCore> c) : core(std::move(c)) {}
  // Never fails: an instance without a usable back end finds no adapter.
  static Instance create(const InstanceDescriptor& desc = {});
  std::optional<Adapter> request_adapter(const RequestAdapterOptions& options) const;
  std::vector<Adapter> enumerate_adapters() const;
  base::Result<Surface, std::string> create_surface(const SurfaceTarget& target) const;
  base::Result<Surface, std::string> create_surface(std::shared_ptr<NativeWindow> window) const;
  Backends backends() const;
  std::shared_ptr<detail::InstanceCore> core;
};

// Messages the validation layer reported in this process (errors and
// warnings); tests expect none.
uint64_t validation_message_count();

}  // namespace gpu

#pragma pop_macro("Always")
#pragma pop_macro("None")
