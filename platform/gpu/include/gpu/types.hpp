/*
 * Gives the layer's other code a shared vocabulary free of Vulkan types, so descriptors,
 * validation and recording can exchange formats, sizes and flags by value. Usage and stage flags
 * are unscoped enums over uint32_t: callers join them with | and the recording code tests them
 * with &. Two X11 macro names are saved and undefined before the enums and put back at the end, so
 * the pushes and pops must stay paired and in reverse order.
 */
#pragma once
// Plain values of the GPU layer: enums with the names the layer prints,
// limits, adapter information and the error record.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// X11 defines None and Always as macros; users include Xlib beside these
// headers, in either order.
#pragma push_macro("None")
#pragma push_macro("Always")
#undef None
#undef Always

namespace gpu {

// The order matters: each value is a bit position in Backends, so there is room for 32 and moving
// one changes stored sets.
enum class Backend : uint8_t { Empty, Vulkan, Metal, Dx12, Gl, BrowserWebGpu };

// A set of back ends, as bits of Backend.
struct Backends {
  uint32_t bits = 0;
  // Vulkan has value 1 and gives bits 2; Gl has value 4 and gives 16. Empty gives 1, so a set made
  // from Backend::Empty is not empty().
  static constexpr Backends of(Backend b) { return {1u << static_cast<uint32_t>(b)}; }
  constexpr Backends operator|(Backends o) const { return {bits | o.bits}; }
  constexpr bool contains(Backend b) const { return (bits & of(b).bits) != 0; }
  constexpr bool empty() const { return bits == 0; }
  bool operator==(const Backends&) const = default;

  static constexpr Backends none() { return {}; }
  static constexpr Backends vulkan() { return of(Backend::Vulkan); }
  static constexpr Backends gl() { return of(Backend::Gl); }
  // The bits are 2 | 4 | 8 | 32 = 46. Gl is left out and joins only in all(), which gives 62;
  // neither holds the bit of Empty.
  static constexpr Backends primary() {
    return of(Backend::Vulkan) | of(Backend::Metal) | of(Backend::Dx12) | of(Backend::BrowserWebGpu);
  }
  static constexpr Backends all() { return primary() | gl(); }
};

enum class PowerPreference : uint8_t { None, LowPower, HighPerformance };
enum class DeviceType : uint8_t { Other, IntegratedGpu, DiscreteGpu, VirtualGpu, Cpu };
enum class MemoryHints : uint8_t { Performance, MemoryUsage };

enum class TextureFormat : uint8_t {
  Undefined, R8Unorm, Rgba8Unorm, Rgba8UnormSrgb, Bgra8Unorm, Bgra8UnormSrgb, Rgb10a2Unorm, Rgba16Float,
};

enum class PresentMode : uint8_t { Fifo, FifoRelaxed, Mailbox, Immediate };
enum class CompositeAlphaMode : uint8_t { Auto, Opaque, PreMultiplied, PostMultiplied, Inherit };

// Debug forms, as the layer prints them ("Vulkan", "Cpu", "Bgra8Unorm", ...).
std::string_view name(Backend);
std::string_view name(DeviceType);
std::string_view name(TextureFormat);
std::string_view name(PresentMode);
std::string_view name(CompositeAlphaMode);
std::string_view name(PowerPreference);
std::string_view name(MemoryHints);
// "[Bgra8Unorm, Rgba8Unorm]"
std::string format_list(const std::vector<TextureFormat>& formats);
// Recording divides bytes_per_row by this, so a format that a copied texture can have must not
// give 0.
uint32_t bytes_per_texel(TextureFormat);

namespace TextureUsage {
// Each value is one bit, numbered apart from BufferUsage: CopySrc is 1 here and 4 there. Both are
// plain uint32_t flags, so the compiler does not notice a mix-up.
enum : uint32_t {
  CopySrc = 1, CopyDst = 2, TextureBinding = 4, StorageBinding = 8, RenderAttachment = 16,
};
}
namespace BufferUsage {
enum : uint32_t {
  MapRead = 1, MapWrite = 2, CopySrc = 4, CopyDst = 8, Index = 16, Vertex = 32, Uniform = 64,
  Storage = 128, Indirect = 256,
};
}
namespace ShaderStage {
enum : uint32_t { Vertex = 1, Fragment = 2, Compute = 4 };
}

struct Extent {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const Extent&) const = default;
};

// The limits of an adapter or device. Defaults are the WebGPU standard's.
struct Limits {
  uint32_t max_texture_dimension_1d = 8192;
  uint32_t max_texture_dimension_2d = 8192;
  uint32_t max_texture_dimension_3d = 2048;
  uint32_t max_texture_array_layers = 256;
  // A count, not a highest index: with 4, set_bind_group takes 0 to 3.
  uint32_t max_bind_groups = 4;
  uint32_t max_bindings_per_bind_group = 1000;
  uint32_t max_dynamic_uniform_buffers_per_pipeline_layout = 8;
  uint32_t max_dynamic_storage_buffers_per_pipeline_layout = 4;
  uint32_t max_sampled_textures_per_shader_stage = 16;
  uint32_t max_samplers_per_shader_stage = 16;
  uint32_t max_storage_buffers_per_shader_stage = 8;
  uint32_t max_storage_textures_per_shader_stage = 4;
  uint32_t max_uniform_buffers_per_shader_stage = 12;
  uint64_t max_uniform_buffer_binding_size = 65536;
  uint64_t max_storage_buffer_binding_size = 134217728;
  uint32_t max_vertex_buffers = 8;
  uint64_t max_buffer_size = 268435456;
  uint32_t max_vertex_attributes = 16;
  uint32_t max_vertex_buffer_array_stride = 2048;
  // The two alignments are the limits where a smaller number is the more generous one.
  uint32_t min_uniform_buffer_offset_alignment = 256;
  uint32_t min_storage_buffer_offset_alignment = 256;
  uint32_t max_inter_stage_shader_components = 60;
  uint32_t max_color_attachments = 8;
  uint32_t max_compute_workgroup_storage_size = 16384;
  uint32_t max_compute_invocations_per_workgroup = 256;
  uint32_t max_compute_workgroup_size_x = 256;
  uint32_t max_compute_workgroup_size_y = 256;
  uint32_t max_compute_workgroup_size_z = 64;
  uint32_t max_compute_workgroups_per_dimension = 65535;
  bool operator==(const Limits&) const = default;
};

struct AdapterInfo {
  std::string name;
  uint32_t vendor = 0;
  uint32_t device = 0;
  DeviceType device_type = DeviceType::Other;
  std::string driver;
  std::string driver_info;
  Backend backend = Backend::Empty;
};

enum class ErrorFilter : uint8_t { Validation, OutOfMemory, Internal };

struct Error {
  ErrorFilter kind = ErrorFilter::Validation;
  std::string message;
};

enum class DeviceLostReason : uint8_t { Unknown, Destroyed };
std::string_view name(DeviceLostReason);

}  // namespace gpu

#pragma pop_macro("Always")
#pragma pop_macro("None")
