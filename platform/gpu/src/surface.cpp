// Window surfaces and their swap chains.


#include <algorithm>
#include <string>

#include "core.hpp"

// Window-system headers last: X11's macros (None, Always) would clash with
// the layer's own names.
#include <X11/Xlib.h>
#include <vulkan/vulkan_xlib.h>
#include <xcb/xcb.h>
#include <vulkan/vulkan_xcb.h>
#include <wayland-client-core.h>
#include <vulkan/vulkan_wayland.h>

namespace gpu {
namespace detail {

// Tears down the swap chain but keeps the surface and device, so a later configure can build anew.
// The order matters: pending work is flushed and waited for before the semaphores and views it may
// use are destroyed, and the views go before the swap chain that owns their images.
void SurfaceImpl::release_swapchain() {
  if (!device || swapchain == VK_NULL_HANDLE) return;
  if (acquired || held) {
    // The acquire semaphore may still wait to be consumed; a submit
    // consumes it so that nothing is left pending on a dead swap chain.
    device->submit({});
  }
  vkDeviceWaitIdle(device->device);
  device->collect(true);
  for (VkSemaphore s : present_semaphores) vkDestroySemaphore(device->device, s, nullptr);
  present_semaphores.clear();
  for (auto& t : images) {
    // Textures handed out earlier may outlive the swap chain. Clearing the flag makes their
    // destructor and present leave the surface's state alone.
    t->valid = false;
    t->kept_view.reset();
  }
  images.clear();
  vkDestroySwapchainKHR(device->device, swapchain, nullptr);
  swapchain = VK_NULL_HANDLE;
  acquired.reset();
  held.reset();
}

// Tells of each size change once, since the new size is stored at once. get_current_texture
// therefore keeps the news in extent_suspect until it is settled. Without a window object there is
// no size to compare, and resizes show through the acquire's result alone.
bool SurfaceImpl::window_resized() {
  if (!window) return false;
  const Extent now = window->client_size();
  if (now == window_size) return false;
  window_size = now;
  return true;
}

// Compares the surface's present extent with the swap chain's. With a swap chain of 800x600 and a
// surface now 1024x768 the answer is Outdated; with a width or height of 0, as some systems report
// for a minimised window, it is Occluded. The counter covers the checks made here, not the queries
// of capabilities or configure.
SurfaceStatus SurfaceImpl::check_extent() {
  ++extent_queries;
  VkSurfaceCapabilitiesKHR vc;
  const VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->adapter->physical, surface, &vc);
  if (r == VK_ERROR_SURFACE_LOST_KHR) return SurfaceStatus::Lost;
  // Nothing learnt: the acquire's own answer decides.
  if (r != VK_SUCCESS) return SurfaceStatus::Good;
  if (vc.currentExtent.width == 0 || vc.currentExtent.height == 0) return SurfaceStatus::Occluded;
  // The extent is the swap chain's to choose where the window system
  // leaves it so.
  if (vc.currentExtent.width != 0xFFFFFFFFu &&
      (vc.currentExtent.width != extent.width || vc.currentExtent.height != extent.height))
    return SurfaceStatus::Outdated;
  return SurfaceStatus::Good;
}

// Vulkan requires a surface's swap chains to be destroyed before the surface itself. The body runs
// before the members are released, so the window reference is still held while both go.
SurfaceImpl::~SurfaceImpl() {
  release_swapchain();
  if (surface != VK_NULL_HANDLE) vkDestroySurfaceKHR(instance->instance, surface, nullptr);
}

}  // namespace detail

namespace {

CompositeAlphaMode from_vk_alpha(VkCompositeAlphaFlagBitsKHR a) {
  switch (a) {
    case VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR: return CompositeAlphaMode::Opaque;
    case VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR: return CompositeAlphaMode::PreMultiplied;
    case VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR: return CompositeAlphaMode::PostMultiplied;
    default: return CompositeAlphaMode::Inherit;
  }
}
// Configure replaces Auto before calling this, so the default stands for Inherit there.
VkCompositeAlphaFlagBitsKHR vk_alpha(CompositeAlphaMode a) {
  switch (a) {
    case CompositeAlphaMode::Opaque: return VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    case CompositeAlphaMode::PreMultiplied: return VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR;
    case CompositeAlphaMode::PostMultiplied: return VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR;
    default: return VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
  }
}
// Modes without a counterpart in PresentMode give nullopt, and capabilities leaves them out of its
// list.
std::optional<PresentMode> from_vk_present(VkPresentModeKHR m) {
  switch (m) {
    case VK_PRESENT_MODE_FIFO_KHR: return PresentMode::Fifo;
    case VK_PRESENT_MODE_FIFO_RELAXED_KHR: return PresentMode::FifoRelaxed;
    case VK_PRESENT_MODE_MAILBOX_KHR: return PresentMode::Mailbox;
    case VK_PRESENT_MODE_IMMEDIATE_KHR: return PresentMode::Immediate;
    default: return std::nullopt;
  }
}
VkPresentModeKHR vk_present(PresentMode m) {
  switch (m) {
    case PresentMode::Fifo: return VK_PRESENT_MODE_FIFO_KHR;
    case PresentMode::FifoRelaxed: return VK_PRESENT_MODE_FIFO_RELAXED_KHR;
    case PresentMode::Mailbox: return VK_PRESENT_MODE_MAILBOX_KHR;
    case PresentMode::Immediate: return VK_PRESENT_MODE_IMMEDIATE_KHR;
  }
  // Reached just for a value outside the enumerators; Vulkan requires every surface that can be
  // presented to to support Fifo.
  return VK_PRESENT_MODE_FIFO_KHR;
}

}  // namespace

base::Result<Surface, std::string> Instance::create_surface(const SurfaceTarget& target) const {
  if (!core || core->instance == VK_NULL_HANDLE) return base::Err{std::string("no Vulkan instance")};
  auto impl = std::make_shared<detail::SurfaceImpl>();
  impl->instance = core;
  // Stays as the error when the target holds none of the three handle kinds below, so that case
  // ends in the same failure path as a refused creation.
  VkResult r = VK_ERROR_EXTENSION_NOT_PRESENT;
  if (auto* x = std::get_if<XlibHandles>(&target)) {
    if (!core->has_xlib) return base::Err{std::string("the Vulkan loader offers no Xlib surfaces")};
    if (!x->display || !x->window) return base::Err{std::string("null Xlib display or window")};
    VkXlibSurfaceCreateInfoKHR ci{VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR};
    ci.dpy = static_cast<Display*>(x->display);
    ci.window = x->window;
    r = vkCreateXlibSurfaceKHR(core->instance, &ci, nullptr, &impl->surface);
  } else if (auto* c = std::get_if<XcbHandles>(&target)) {
    if (!core->has_xcb) return base::Err{std::string("the Vulkan loader offers no XCB surfaces")};
    if (!c->connection || !c->window) return base::Err{std::string("null XCB connection or window")};
    VkXcbSurfaceCreateInfoKHR ci{VK_STRUCTURE_TYPE_XCB_SURFACE_CREATE_INFO_KHR};
    ci.connection = static_cast<xcb_connection_t*>(c->connection);
    ci.window = c->window;
    r = vkCreateXcbSurfaceKHR(core->instance, &ci, nullptr, &impl->surface);
  } else if (auto* w = std::get_if<WaylandHandles>(&target)) {
    if (!core->has_wayland) return base::Err{std::string("the Vulkan loader offers no Wayland surfaces")};
    if (!w->display || !w->surface) return base::Err{std::string("null Wayland display or surface")};
    VkWaylandSurfaceCreateInfoKHR ci{VK_STRUCTURE_TYPE_WAYLAND_SURFACE_CREATE_INFO_KHR};
    ci.display = static_cast<wl_display*>(w->display);
    ci.surface = static_cast<wl_surface*>(w->surface);
    r = vkCreateWaylandSurfaceKHR(core->instance, &ci, nullptr, &impl->surface);
  }
  if (r != VK_SUCCESS) {
    // The destructor destroys any surface that isn't null, so a handle left by a failed call must
    // not stay here.
    impl->surface = VK_NULL_HANDLE;
    return base::Err{"vkCreate*SurfaceKHR failed (VkResult " + std::to_string(static_cast<int>(r)) + ")"};
  }
  return Surface{impl};
}

// Creates the surface from the window's handles, then ties the window to it. The surface shares
// ownership from then on, and the window gives window_resized its sizes. On failure nothing is
// attached and the error is passed on.
base::Result<Surface, std::string> Instance::create_surface(std::shared_ptr<NativeWindow> window) const {
  if (!window) return base::Err{std::string("no window")};
  auto s = create_surface(window->surface_target());
  if (s) s->impl->window = std::move(window);
  return s;
}

bool Surface::valid() const { return impl && impl->surface != VK_NULL_HANDLE; }

uint64_t Surface::extent_queries() const { return impl ? impl->extent_queries : 0; }

// Lists what the adapter can do with this surface. An invalid or unsupported surface gives empty
// lists, which configure takes as a refusal.
SurfaceCapabilities Surface::capabilities(const Adapter& adapter) const {
  SurfaceCapabilities caps;
  if (!valid() || !adapter.is_surface_supported(*this)) return caps;
  VkPhysicalDevice pd = adapter.impl->physical;
  uint32_t n = 0;
  // Vulkan's two-call pattern: the first call with a null array gives the count, the second fills
  // that many entries. The present modes below are read the same way.
  vkGetPhysicalDeviceSurfaceFormatsKHR(pd, impl->surface, &n, nullptr);
  std::vector<VkSurfaceFormatKHR> formats(n);
  vkGetPhysicalDeviceSurfaceFormatsKHR(pd, impl->surface, &n, formats.data());
  for (const auto& f : formats) {
    // Configure creates its swap chains in this colour space, so a format offered just in another
    // one would be of no use.
    if (f.colorSpace != VK_COLOR_SPACE_SRGB_NONLINEAR_KHR) continue;
    TextureFormat t = detail::from_vk_format(f.format);
    // Formats the layer has no name for come back as Undefined and are dropped; the search keeps
    // each remaining one in the list once.
    if (t != TextureFormat::Undefined && std::find(caps.formats.begin(), caps.formats.end(), t) == caps.formats.end())
      caps.formats.push_back(t);
  }
  vkGetPhysicalDeviceSurfacePresentModesKHR(pd, impl->surface, &n, nullptr);
  std::vector<VkPresentModeKHR> modes(n);
  vkGetPhysicalDeviceSurfacePresentModesKHR(pd, impl->surface, &n, modes.data());
  for (auto m : modes)
    if (auto p = from_vk_present(m)) caps.present_modes.push_back(*p);
  // If this query fails, alpha modes and usages stay as they were initialised, while formats and
  // present modes are still reported.
  VkSurfaceCapabilitiesKHR vc;
  if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(pd, impl->surface, &vc) == VK_SUCCESS) {
    for (auto bit : {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
                     VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR})
      if (vc.supportedCompositeAlpha & bit) caps.alpha_modes.push_back(from_vk_alpha(bit));
    // Vulkan guarantees colour attachment use for ordinary swap chain images, so it needs no test;
    // the other usages depend on the surface.
    caps.usages = TextureUsage::RenderAttachment;
    if (vc.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT) caps.usages |= TextureUsage::CopyDst;
    if (vc.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT) caps.usages |= TextureUsage::CopySrc;
    if (vc.supportedUsageFlags & VK_IMAGE_USAGE_SAMPLED_BIT) caps.usages |= TextureUsage::TextureBinding;
  }
  return caps;
}

// Checks the configuration against the surface and device, then replaces the swap chain. Problems
// are raised on the device, not returned. A refusal before the old swap chain is touched leaves
// the previous configuration working; a failed creation leaves the surface without a swap chain,
// and get_current_texture then answers Validation until a configure succeeds.
void Surface::configure(const Device& device, const SurfaceConfiguration& config) const {
  auto core = detail::core_of(device.core);
  if (!core || core->device == VK_NULL_HANDLE || core->lost) return;
  auto fail = [&](const std::string& why) { core->raise(ErrorFilter::Validation, "In Surface::configure: " + why); };
  if (!valid()) return fail("the surface is invalid");
  Adapter adapter{core->adapter};
  SurfaceCapabilities caps = capabilities(adapter);
  if (caps.formats.empty()) return fail("the surface is not supported by the device's adapter");
  if (std::find(caps.formats.begin(), caps.formats.end(), config.format) == caps.formats.end())
    return fail("format " + std::string(name(config.format)) + " is not offered; the surface offers " +
                format_list(caps.formats));
  if (std::find(caps.present_modes.begin(), caps.present_modes.end(), config.present_mode) == caps.present_modes.end())
    return fail("present mode " + std::string(name(config.present_mode)) + " is not offered");
  // Kept apart from the caller's configuration because Auto must be turned into a concrete mode
  // before it reaches Vulkan.
  CompositeAlphaMode alpha = config.alpha_mode;
  auto offered = [&](CompositeAlphaMode m) {
    return std::find(caps.alpha_modes.begin(), caps.alpha_modes.end(), m) != caps.alpha_modes.end();
  };
  if (alpha == CompositeAlphaMode::Auto) {
    // Vulkan has no "automatic": the first of Opaque and Inherit offered.
    alpha = offered(CompositeAlphaMode::Opaque) ? CompositeAlphaMode::Opaque : CompositeAlphaMode::Inherit;
    if (!offered(alpha)) return fail("no automatic alpha mode is offered");
  } else if (!offered(alpha)) {
    return fail("alpha mode " + std::string(name(alpha)) + " is not offered");
  }
  if (config.width == 0 || config.height == 0) return fail("width and height must not be 0");
  const uint32_t max = core->limits.max_texture_dimension_2d;
  if (config.width > max || config.height > max)
    return fail("size " + std::to_string(config.width) + "x" + std::to_string(config.height) +
                " exceeds max_texture_dimension_2d " + std::to_string(max));
  // The first test finds any requested bit that isn't offered; the second insists on
  // RenderAttachment, since the images are created as colour attachments.
  if ((config.usage & ~caps.usages) != 0 || !(config.usage & TextureUsage::RenderAttachment))
    return fail("usage is not supported by the surface");

  VkSurfaceCapabilitiesKHR vc;
  if (!core->check(vkGetPhysicalDeviceSurfaceCapabilitiesKHR(core->adapter->physical, impl->surface, &vc),
                   "vkGetPhysicalDeviceSurfaceCapabilitiesKHR"))
    return;
  // The swap chain takes the window's own extent where the system fixes
  // it; the blit onto it scales when the two differ for a moment.
  VkExtent2D extent{config.width, config.height};
  // Where the system fixes the extent, minimum and maximum are equal: a request of 1024x768 on a
  // window fixed at 800x600 gives 800x600. The inner max keeps the upper bound from falling below
  // the lower, which std::clamp requires.
  extent.width = std::clamp(extent.width, vc.minImageExtent.width, std::max(vc.minImageExtent.width, vc.maxImageExtent.width));
  extent.height =
      std::clamp(extent.height, vc.minImageExtent.height, std::max(vc.minImageExtent.height, vc.maxImageExtent.height));
  if (extent.width == 0 || extent.height == 0) extent = {config.width, config.height};
  // One image more than the frames allowed in flight, within the surface's bounds. A latency of 2
  // with a minimum of 2 asks for 3 images; with a minimum of 4 it asks for 4. A maxImageCount of 0
  // means that there is no upper limit.
  uint32_t images = std::max(vc.minImageCount, config.desired_maximum_frame_latency + 1);
  if (vc.maxImageCount) images = std::min(images, vc.maxImageCount);

  VkSwapchainKHR old = impl->swapchain;
  // A swap chain belongs to the device that made it. One from another device can't be passed as
  // oldSwapchain, so it is torn down on its own device first.
  if (old != VK_NULL_HANDLE && impl->device != core) {
    impl->release_swapchain();
    old = VK_NULL_HANDLE;
  }
  if (old != VK_NULL_HANDLE) {
    // An image still out or held may have an acquire semaphore waiting; the empty submit consumes
    // it before the old swap chain goes. The idle wait then lets the semaphores and views below be
    // destroyed.
    if (impl->acquired || impl->held) core->submit({});
    vkDeviceWaitIdle(core->device);
    core->collect(true);
  }
  VkSwapchainCreateInfoKHR ci{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
  ci.surface = impl->surface;
  ci.minImageCount = images;
  ci.imageFormat = detail::vk_format(config.format);
  ci.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
  ci.imageExtent = extent;
  ci.imageArrayLayers = 1;
  ci.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  if (config.usage & TextureUsage::CopyDst) ci.imageUsage |= VK_IMAGE_USAGE_TRANSFER_DST_BIT;
  if (config.usage & TextureUsage::CopySrc) ci.imageUsage |= VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  if (config.usage & TextureUsage::TextureBinding) ci.imageUsage |= VK_IMAGE_USAGE_SAMPLED_BIT;
  ci.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
  ci.preTransform = vc.currentTransform;
  ci.compositeAlpha = vk_alpha(alpha);
  ci.presentMode = vk_present(config.present_mode);
  ci.clipped = VK_TRUE;
  // Naming the old swap chain lets the new one take over the surface while the old still exists.
  // Vulkan retires the old one even if this creation fails, so the clean-up below comes before the
  // result is examined.
  ci.oldSwapchain = old;
  VkSwapchainKHR sc = VK_NULL_HANDLE;
  VkResult r = vkCreateSwapchainKHR(core->device, &ci, nullptr, &sc);
  if (old != VK_NULL_HANDLE) {
    // Retired either way; nothing of it is in use any more.
    for (VkSemaphore s : impl->present_semaphores) vkDestroySemaphore(core->device, s, nullptr);
    impl->present_semaphores.clear();
    for (auto& t : impl->images) {
      // Any SurfaceTexture still out from the old swap chain now counts as stale: its destructor
      // won't put an image on hold and its present won't touch the new images.
      t->valid = false;
      t->kept_view.reset();
    }
    impl->images.clear();
    vkDestroySwapchainKHR(core->device, old, nullptr);
    impl->swapchain = VK_NULL_HANDLE;
    impl->acquired.reset();
    impl->held.reset();
  }
  if (r != VK_SUCCESS) {
    // A lost device goes through check instead of being raised as a validation error, because the
    // configuration is not to blame.
    if (r == VK_ERROR_DEVICE_LOST) return void(core->check(r, "vkCreateSwapchainKHR"));
    return fail("vkCreateSwapchainKHR failed (VkResult " + std::to_string(static_cast<int>(r)) + ")");
  }
  // State is stored from here on, after the creation has succeeded, so device, swap chain and
  // extent describe the same thing.
  impl->device = core;
  impl->swapchain = sc;
  impl->extent = {extent.width, extent.height};
  // Made for the window's extent as the capabilities gave it just now.
  impl->extent_suspect = false;
  // Sets the base for window_resized; otherwise the first request would see a change against an
  // old size and query the extent needlessly.
  if (impl->window) impl->window_size = impl->window->client_size();
  impl->config = config;
  // Stores the mode that was chosen, so the kept configuration never says Auto.
  impl->config.alpha_mode = alpha;
  uint32_t n = 0;
  // The count asked for was a minimum and the driver may create more, so the real number is read
  // back.
  vkGetSwapchainImagesKHR(core->device, sc, &n, nullptr);
  std::vector<VkImage> vk_images(n);
  vkGetSwapchainImagesKHR(core->device, sc, &n, vk_images.data());
  // Fills images and present_semaphores in step: entry i of both belongs to swap chain image i,
  // the index an acquire returns.
  for (VkImage img : vk_images) {
    auto t = std::make_shared<detail::TextureImpl>();
    t->core = core;
    t->image = img;
    // These images belong to the swap chain and are destroyed with it, not by the texture.
    t->owned = false;
    t->format = config.format;
    // The swap chain's extent, which may differ from the width and height in the configuration
    // after the clamping.
    t->extent = impl->extent;
    t->usage = config.usage;
    t->label = "surface texture";
    t->valid = true;
    impl->images.push_back(t);
    VkSemaphoreCreateInfo si{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    VkSemaphore s = VK_NULL_HANDLE;
    vkCreateSemaphore(core->device, &si, nullptr, &s);
    impl->present_semaphores.push_back(s);
  }
}

// Hands out the next image, with at most one out at a time. The checks run from cheap to costly:
// configured, device not lost, nothing out already, extent still fitting, then an image on hold,
// and last a real acquire. A texture is set just for Good and Suboptimal; other statuses tell the
// caller why there is none.
SurfaceTexture Surface::get_current_texture() const {
  SurfaceTexture out;
  out.surface = impl;
  if (!impl || impl->swapchain == VK_NULL_HANDLE || !impl->device) {
    out.status = SurfaceStatus::Validation;
    if (impl && impl->device) impl->device->raise(ErrorFilter::Validation, "get_current_texture on an unconfigured surface");
    return out;
  }
  auto& core = impl->device;
  if (core->lost) {
      out.status = SurfaceStatus::Lost;
      return out;
    }
  // The image must first be presented or its SurfaceTexture destroyed; either one clears this.
  if (impl->acquired) {
    core->raise(ErrorFilter::Validation, "get_current_texture while a texture is still out");
    {
      out.status = SurfaceStatus::Validation;
      return out;
    }
  }
  // Asking the window for its size each time spares a Vulkan capabilities query unless the size
  // changed or an earlier doubt remains.
  if (impl->window_resized()) impl->extent_suspect = true;
  if (impl->extent_suspect) {
    // The suspicion stays until a check finds the extents agree or a
    // configure makes them agree.
    const SurfaceStatus s = impl->check_extent();
    if (s != SurfaceStatus::Good) {
      out.status = s;
      return out;
    }
    impl->extent_suspect = false;
  }
  // An image acquired earlier but never shown is still ours, so it is given out again without
  // another acquire. Its semaphore was already queued in waits when it was first acquired.
  if (impl->held) {
    impl->acquired = impl->held;
    impl->held.reset();
    out.texture = Texture{impl->images[*impl->acquired]};
    out.status = SurfaceStatus::Good;
    return out;
  }
  // Signalled by the acquire once the image may really be written; the call can return an index
  // before that moment.
  VkSemaphore sem = core->semaphore();
  uint32_t index = 0;
  // The timeout is in nanoseconds, so this waits one second at most.
  VkResult r = vkAcquireNextImageKHR(core->device, impl->swapchain, 1'000'000'000ull, sem, VK_NULL_HANDLE, &index);
  switch (r) {
    case VK_SUCCESS:
    case VK_SUBOPTIMAL_KHR:
      // The next submit waits on this semaphore, which keeps rendering from starting while the
      // presentation engine still reads the image.
      core->waits.push_back(sem);
      // Undefined as the old layout lets the first transition discard what the image showed on its
      // last turn, so a frame can't rely on earlier contents.
      impl->images[index]->layout = VK_IMAGE_LAYOUT_UNDEFINED;
      if (r == VK_SUBOPTIMAL_KHR) {
        // Some window systems tell of a resize only so: an image of the old
        // extent, suboptimal. One that no longer fits the window is kept
        // for the next request, unshown, and the caller told to configure
        // again; one that fits (suboptimal for another reason) is used.
        const SurfaceStatus s = impl->check_extent();
        if (s != SurfaceStatus::Good) {
          // The image is acquired even though none is handed out; recording it lets a later
          // request use it or a configure flush it. Say an 800x600 image arrives for a window now
          // 1024x768: index 2 goes on hold, the status is Outdated, and each request checks again
          // until the extents agree.
          impl->held = index;
          impl->extent_suspect = true;
          out.status = s;
          return out;
        }
      }
      impl->acquired = index;
      out.texture = Texture{impl->images[index]};
      out.status = r == VK_SUCCESS ? SurfaceStatus::Good : SurfaceStatus::Suboptimal;
      return out;
    default: break;
  }
  // A failed acquire leaves the semaphore unsignalled.
  core->spare_semaphores.push_back(sem);
  switch (r) {
    case VK_TIMEOUT:
    case VK_NOT_READY: out.status = SurfaceStatus::Timeout; break;
    case VK_ERROR_OUT_OF_DATE_KHR: out.status = SurfaceStatus::Outdated; break;
    case VK_ERROR_SURFACE_LOST_KHR: out.status = SurfaceStatus::Lost; break;
    case VK_ERROR_DEVICE_LOST:
      // Lets the device record the loss, besides telling the caller through the status.
      core->check(r, "vkAcquireNextImageKHR");
      out.status = SurfaceStatus::Lost;
      break;
    default: out.status = SurfaceStatus::Validation; break;
  }
  return out;
}

// The source ends up without surface and texture, so its destructor can't put the image on hold
// while the new object still uses it.
SurfaceTexture::SurfaceTexture(SurfaceTexture&& o) noexcept
    : texture(std::move(o.texture)), status(o.status), surface(std::move(o.surface)) {
  o.texture = {};
}
SurfaceTexture& SurfaceTexture::operator=(SurfaceTexture&& o) noexcept {
  if (this != &o) {
    this->~SurfaceTexture();
    texture = std::move(o.texture);
    status = o.status;
    surface = std::move(o.surface);
    o.texture = {};
  }
  return *this;
}

SurfaceTexture::~SurfaceTexture() {
  // Not presented: keep the image for the next request, unshown.
  if (surface && texture.impl && surface->acquired && texture.impl->valid) {
    surface->held = surface->acquired;
    surface->acquired.reset();
  }
}

void SurfaceTexture::present() { present(std::span<const CommandBuffer>{}); }

// Submits the commands together with the image's transition to the present layout, then queues the
// image for showing. Rendering and presentation are ordered by a semaphore, so the CPU doesn't
// wait for the frame here.
void SurfaceTexture::present(std::span<const CommandBuffer> commands) {
  if (!surface || !surface->device || surface->device->device == VK_NULL_HANDLE) return;
  auto& s = *surface;
  auto core = s.device;
  // Invalid commands are left out, as a submit of their own would be; the
  // image is still presented.
  auto lists = core->take_lists(commands, "SurfaceTexture::present");
  if (!lists) lists.emplace();
  // Without a usable image there is nothing to show, but the commands may do other work and are
  // still submitted.
  if (!texture.impl || !s.acquired || !texture.impl->valid) {
    if (!lists->empty()) core->submit(*lists);
    return;
  }
  const uint32_t index = *s.acquired;
  // Cleared before submitting, so the image counts as given back even if the device is lost on the
  // way, and the destructor won't put it on hold.
  s.acquired.reset();
  texture = {};
  if (core->lost) return;
  auto& img = *s.images[index];
  // One semaphore for each image, not each frame: it is used again when the same image has been
  // acquired again, by which time the earlier present has finished waiting on it.
  VkSemaphore ready = s.present_semaphores[index];
  // The submit signals this semaphore when done, and the callback records the change of layout
  // into the command buffer it is given.
  core->submit(*lists, ready, [&img](VkCommandBuffer cb) {
    VkImageMemoryBarrier ib{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    ib.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    // No later access on the queue needs the data made visible; the semaphore does that for the
    // presentation engine.
    ib.dstAccessMask = 0;
    // Read when the callback runs, and updated below so that the record matches the image.
    ib.oldLayout = img.layout;
    ib.newLayout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    ib.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    ib.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    ib.image = img.image;
    ib.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, 0, 0, nullptr, 0,
                         nullptr, 1, &ib);
    img.layout = VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
  });
  if (core->lost) return;
  VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
  // The present waits until rendering and the layout change are complete; without this an
  // unfinished frame could be shown.
  pi.waitSemaphoreCount = 1;
  pi.pWaitSemaphores = &ready;
  pi.swapchainCount = 1;
  pi.pSwapchains = &s.swapchain;
  pi.pImageIndices = &index;
  VkResult r = vkQueuePresentKHR(core->queue, &pi);
  // Out of date or suboptimal shows at the next acquire.
  if (r == VK_ERROR_DEVICE_LOST) core->check(r, "vkQueuePresentKHR");
}

}  // namespace gpu
