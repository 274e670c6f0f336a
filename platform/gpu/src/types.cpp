/*
 * Gives the layer's enumerations printable names, and translates texture formats to Vulkan's and
 * back. The names are string literals, so the returned views stay valid for the whole run and need
 * no allocation. Surface configuration draws on both halves: it compares and creates with
 * translated formats, and names the offered ones in its error messages.
 */
#include "gpu/types.hpp"

#include "core.hpp"

namespace gpu {

std::string_view name(Backend b) {
  switch (b) {
    case Backend::Empty: return "Empty";
    case Backend::Vulkan: return "Vulkan";
    case Backend::Metal: return "Metal";
    case Backend::Dx12: return "Dx12";
    case Backend::Gl: return "Gl";
    case Backend::BrowserWebGpu: return "BrowserWebGpu";
  }
  // The switch has no default, so compilers can warn when an enumerator is added without a name.
  // This line answers for values outside the enumeration; the other switches over names end the
  // same way.
  return "Empty";
}

std::string_view name(DeviceType t) {
  switch (t) {
    case DeviceType::Other: return "Other";
    case DeviceType::IntegratedGpu: return "IntegratedGpu";
    case DeviceType::DiscreteGpu: return "DiscreteGpu";
    case DeviceType::VirtualGpu: return "VirtualGpu";
    case DeviceType::Cpu: return "Cpu";
  }
  return "Other";
}

std::string_view name(TextureFormat f) {
  switch (f) {
    case TextureFormat::Undefined: return "Undefined";
    case TextureFormat::R8Unorm: return "R8Unorm";
    case TextureFormat::Rgba8Unorm: return "Rgba8Unorm";
    case TextureFormat::Rgba8UnormSrgb: return "Rgba8UnormSrgb";
    case TextureFormat::Bgra8Unorm: return "Bgra8Unorm";
    case TextureFormat::Bgra8UnormSrgb: return "Bgra8UnormSrgb";
    case TextureFormat::Rgb10a2Unorm: return "Rgb10a2Unorm";
    case TextureFormat::Rgba16Float: return "Rgba16Float";
  }
  return "Undefined";
}

std::string_view name(PresentMode m) {
  switch (m) {
    case PresentMode::Fifo: return "Fifo";
    case PresentMode::FifoRelaxed: return "FifoRelaxed";
    case PresentMode::Mailbox: return "Mailbox";
    case PresentMode::Immediate: return "Immediate";
  }
  return "Fifo";
}

std::string_view name(CompositeAlphaMode m) {
  switch (m) {
    case CompositeAlphaMode::Auto: return "Auto";
    case CompositeAlphaMode::Opaque: return "Opaque";
    case CompositeAlphaMode::PreMultiplied: return "PreMultiplied";
    case CompositeAlphaMode::PostMultiplied: return "PostMultiplied";
    case CompositeAlphaMode::Inherit: return "Inherit";
  }
  return "Auto";
}

std::string_view name(PowerPreference p) {
  switch (p) {
    case PowerPreference::None: return "None";
    case PowerPreference::LowPower: return "LowPower";
    case PowerPreference::HighPerformance: return "HighPerformance";
  }
  return "None";
}

std::string_view name(MemoryHints h) {
  // With one comparison, any value other than Performance reads as MemoryUsage, so a third hint
  // would need a case of its own. The device lost reasons below work alike.
  return h == MemoryHints::Performance ? "Performance" : "MemoryUsage";
}

std::string_view name(DeviceLostReason r) { return r == DeviceLostReason::Unknown ? "Unknown" : "Destroyed"; }

std::string_view name(SurfaceStatus s) {
  switch (s) {
    case SurfaceStatus::Good: return "Good";
    case SurfaceStatus::Suboptimal: return "Suboptimal";
    case SurfaceStatus::Timeout: return "Timeout";
    case SurfaceStatus::Outdated: return "Outdated";
    case SurfaceStatus::Lost: return "Lost";
    case SurfaceStatus::Occluded: return "Occluded";
    case SurfaceStatus::Validation: return "Validation";
  }
  return "Validation";
}

// Joins the names for messages: two formats give "[Rgba8Unorm, Bgra8Unorm]", and an empty list
// gives "[]".
std::string format_list(const std::vector<TextureFormat>& formats) {
  std::string out = "[";
  for (size_t i = 0; i < formats.size(); ++i) {
    if (i) out += ", ";
    out += name(formats[i]);
  }
  return out + "]";
}

// Size of one texel in bytes. Rgba16Float has four channels of 2 bytes, hence 8. The default
// covers the 8-bit four-channel formats and Rgb10a2Unorm, whose 10 + 10 + 10 + 2 bits fill 4
// bytes; a new format of another size needs its own case or would be counted as 4.
uint32_t bytes_per_texel(TextureFormat f) {
  switch (f) {
    case TextureFormat::Undefined: return 0;
    case TextureFormat::R8Unorm: return 1;
    case TextureFormat::Rgba16Float: return 8;
    default: return 4;
  }
}

namespace detail {

VkFormat vk_format(TextureFormat f) {
  switch (f) {
    case TextureFormat::Undefined: return VK_FORMAT_UNDEFINED;
    case TextureFormat::R8Unorm: return VK_FORMAT_R8_UNORM;
    case TextureFormat::Rgba8Unorm: return VK_FORMAT_R8G8B8A8_UNORM;
    case TextureFormat::Rgba8UnormSrgb: return VK_FORMAT_R8G8B8A8_SRGB;
    case TextureFormat::Bgra8Unorm: return VK_FORMAT_B8G8R8A8_UNORM;
    case TextureFormat::Bgra8UnormSrgb: return VK_FORMAT_B8G8R8A8_SRGB;
    // Vulkan names packed formats from the highest bit down, so this one has red in the lowest ten
    // bits, the same layout as the name Rgb10a2 read from the low end.
    case TextureFormat::Rgb10a2Unorm: return VK_FORMAT_A2B10G10R10_UNORM_PACK32;
    case TextureFormat::Rgba16Float: return VK_FORMAT_R16G16B16A16_SFLOAT;
  }
  return VK_FORMAT_UNDEFINED;
}

// Searches vk_format's own mapping, so the two directions can't disagree. A format missing from
// this list comes back as Undefined, and surfaces would then not offer it, even if vk_format knows
// it.
TextureFormat from_vk_format(VkFormat f) {
  for (auto t : {TextureFormat::R8Unorm, TextureFormat::Rgba8Unorm, TextureFormat::Rgba8UnormSrgb,
                 TextureFormat::Bgra8Unorm, TextureFormat::Bgra8UnormSrgb, TextureFormat::Rgb10a2Unorm,
                 TextureFormat::Rgba16Float}) {
    if (vk_format(t) == f) return t;
  }
  return TextureFormat::Undefined;
}

}  // namespace detail
}  // namespace gpu
