// The driver's own floor of a present: the least a Vulkan program does to
// put a frame on an X window, written straight against Vulkan and SDL with
// nothing of the toolkit. Everything is made once (swap chain, command
// buffers, semaphores, fences, a source image); a frame waits for its slot's
// fence, acquires, records one command buffer (a clear, a copy or a blit of
// an RGBA image into the BGRA swap-chain image, with the two layout
// barriers around it), submits it once and presents.

#include "minimal_present.hpp"

#include <SDL.h>
#include <SDL_vulkan.h>
#include <valgrind/callgrind.h>
#include <vulkan/vulkan.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <thread>
#include <vector>

namespace bench {
namespace {

// Sizes commands, acquired and done alike: a frame's slot indexes all three, so raising this needs
// no other change to them. The slots run 0, 1, 0, 1.
constexpr std::uint32_t kEnVuelo = 2;  // frames in flight
// After 30 warm-up frames over 2 slots the rotation is back at slot 0, where the measured frames
// begin.
constexpr int kCalentar = 30;          // frames before the measured ones

// Owns each handle it holds, except physical, queue and images, which belong to the instance, the
// device and the swap chain. A copy would destroy the handles twice, so keep it a single object.
// open() has to return null before frame() may be called.
struct Minimal {
  SDL_Window* window = nullptr;
  VkInstance instance = VK_NULL_HANDLE;
  VkSurfaceKHR surface = VK_NULL_HANDLE;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  std::uint32_t family = 0;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  std::vector<VkImage> images;
  VkExtent2D extent{};
  VkCommandPool pool = VK_NULL_HANDLE;
  std::array<VkCommandBuffer, kEnVuelo> commands{};
  std::array<VkSemaphore, kEnVuelo> acquired{};
  std::array<VkFence, kEnVuelo> done{};
  // Indexed by image, not by slot: a slot's fence covers the submit but not the present that waits
  // on this semaphore. Acquiring the same image again shows that its earlier present is over, so
  // the semaphore can be signalled anew.
  std::vector<VkSemaphore> rendered;  // one per swap-chain image
  VkImage source = VK_NULL_HANDLE;
  VkDeviceMemory source_memory = VK_NULL_HANDLE;

  // Also cleans up after an open() that stopped half way, hence the tests; the semaphores and
  // fences go untested because Vulkan ignores a null handle. Children go before parents: swap
  // chain before device and surface, surface before instance, and the window last, since the
  // surface was made from it. Destroying the pool frees the command buffers.
  ~Minimal() {
    if (device) {
      // Nothing the GPU may still be using can be destroyed, and the last frames may be in flight
      // here.
      vkDeviceWaitIdle(device);
      for (VkSemaphore s : acquired) vkDestroySemaphore(device, s, nullptr);
      for (VkSemaphore s : rendered) vkDestroySemaphore(device, s, nullptr);
      for (VkFence f : done) vkDestroyFence(device, f, nullptr);
      if (pool) vkDestroyCommandPool(device, pool, nullptr);
      if (source) vkDestroyImage(device, source, nullptr);
      if (source_memory) vkFreeMemory(device, source_memory, nullptr);
      if (swapchain) vkDestroySwapchainKHR(device, swapchain, nullptr);
      vkDestroyDevice(device, nullptr);
    }
    if (surface) vkDestroySurfaceKHR(instance, surface, nullptr);
    if (instance) vkDestroyInstance(instance, nullptr);
    if (window) SDL_DestroyWindow(window);
    if (window) SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }

  // Empty when it could be made; otherwise why not.
  const char* open(int w, int h, bool mailbox) {
    if (!std::getenv("DISPLAY")) return "no X display";
    // Has to come before the video subsystem starts, which is when SDL picks its driver.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return "no X display";
    window = SDL_CreateWindow("bench", 0, 0, w, h, SDL_WINDOW_SHOWN | SDL_WINDOW_VULKAN);
    if (!window) return "no Vulkan window";
    // Ten rounds of at least 5 ms, some 50 ms in all, let SDL handle the new window's first events
    // before a surface is made from it.
    for (int i = 0; i < 10; ++i) SDL_PumpEvents(), SDL_Delay(5);

    unsigned n = 0;
    // The first call, with a null array, gives the count; the second fills the names. The Vulkan
    // enumerations below follow the same two steps.
    SDL_Vulkan_GetInstanceExtensions(window, &n, nullptr);
    std::vector<const char*> exts(n);
    SDL_Vulkan_GetInstanceExtensions(window, &n, exts.data());
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.apiVersion = VK_API_VERSION_1_1;
    VkInstanceCreateInfo ici{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    ici.pApplicationInfo = &app;
    ici.enabledExtensionCount = n;
    ici.ppEnabledExtensionNames = exts.data();
    if (vkCreateInstance(&ici, nullptr, &instance) != VK_SUCCESS) return "no Vulkan instance";
    if (!SDL_Vulkan_CreateSurface(window, instance, &surface)) return "no surface";

    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> physicals(count);
    vkEnumeratePhysicalDevices(instance, &count, physicals.data());
    // Takes the first family, in the driver's order, that can both draw and present to this
    // surface. Once physical is set the inner loop's test fails for the remaining devices, so the
    // first match stays. One family for both jobs means one queue and no ownership transfers
    // between queues.
    for (VkPhysicalDevice p : physicals) {
      std::uint32_t nf = 0;
      vkGetPhysicalDeviceQueueFamilyProperties(p, &nf, nullptr);
      std::vector<VkQueueFamilyProperties> fams(nf);
      vkGetPhysicalDeviceQueueFamilyProperties(p, &nf, fams.data());
      for (std::uint32_t f = 0; f < nf && !physical; ++f) {
        VkBool32 present = VK_FALSE;
        vkGetPhysicalDeviceSurfaceSupportKHR(p, f, surface, &present);
        if ((fams[f].queueFlags & VK_QUEUE_GRAPHICS_BIT) && present) physical = p, family = f;
      }
    }
    if (!physical) return "no GPU adapter";

    const float priority = 1.0f;
    VkDeviceQueueCreateInfo qci{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    qci.queueFamilyIndex = family;
    qci.queueCount = 1;
    qci.pQueuePriorities = &priority;
    const char* swap_ext = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    VkDeviceCreateInfo dci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    dci.queueCreateInfoCount = 1;
    dci.pQueueCreateInfos = &qci;
    dci.enabledExtensionCount = 1;
    dci.ppEnabledExtensionNames = &swap_ext;
    if (vkCreateDevice(physical, &dci, nullptr, &device) != VK_SUCCESS) return "no device";
    vkGetDeviceQueue(device, family, 0, &queue);

    VkSurfaceCapabilitiesKHR caps;
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(physical, surface, &caps);
    std::uint32_t nm = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface, &nm, nullptr);
    std::vector<VkPresentModeKHR> modes(nm);
    vkGetPhysicalDeviceSurfacePresentModesKHR(physical, surface, &nm, modes.data());
    const VkPresentModeKHR mode = mailbox ? VK_PRESENT_MODE_MAILBOX_KHR : VK_PRESENT_MODE_FIFO_KHR;
    // FIFO is the mode Vulkan requires of a surface; MAILBOX is optional, so this mostly turns
    // away mailbox runs rather than measure another mode under their name.
    if (std::find(modes.begin(), modes.end(), mode) == modes.end()) return "present mode not offered";
    // A width of 0xFFFFFFFF means the surface has no size of its own and takes the swap chain's;
    // otherwise the surface's current size wins over the one asked for.
    extent = caps.currentExtent.width != 0xFFFFFFFFu ? caps.currentExtent
                                                    : VkExtent2D{static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h)};
    VkSwapchainCreateInfoKHR sci{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
    sci.surface = surface;
    // Mailbox asks for a third image so that one can be drawn while another is shown and another
    // waits. With a minimum of 2, mailbox gives 3 and FIFO gives 2; a maximum of 2 brings mailbox
    // back to 2. A maximum of 0 means no limit, so it must not reach the min.
    sci.minImageCount = std::max(caps.minImageCount, mailbox ? 3u : 2u);
    if (caps.maxImageCount != 0) sci.minImageCount = std::min(sci.minImageCount, caps.maxImageCount);
    sci.imageFormat = VK_FORMAT_B8G8R8A8_UNORM;
    sci.imageColorSpace = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    sci.imageExtent = extent;
    sci.imageArrayLayers = 1;
    sci.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    sci.preTransform = caps.currentTransform;
    sci.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    sci.presentMode = mode;
    sci.clipped = VK_TRUE;
    if (vkCreateSwapchainKHR(device, &sci, nullptr, &swapchain) != VK_SUCCESS) return "no swap chain";
    // The driver may make more images than the minimum asked for, so the real count is read back;
    // images and rendered are both sized from it.
    std::uint32_t ni = 0;
    vkGetSwapchainImagesKHR(device, swapchain, &ni, nullptr);
    images.resize(ni);
    vkGetSwapchainImagesKHR(device, swapchain, &ni, images.data());

    VkCommandPoolCreateInfo pci{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    // Lets vkBeginCommandBuffer reset a buffer recorded before. Without the flag a slot could not
    // record its second frame.
    pci.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pci.queueFamilyIndex = family;
    vkCreateCommandPool(device, &pci, nullptr, &pool);
    VkCommandBufferAllocateInfo cai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    cai.commandPool = pool;
    cai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    cai.commandBufferCount = kEnVuelo;
    vkAllocateCommandBuffers(device, &cai, commands.data());
    VkSemaphoreCreateInfo semi{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
    VkFenceCreateInfo fci{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    // Born signalled because frame() waits on the fence before its slot has submitted anything; an
    // unsignalled one would block the first frame for good.
    fci.flags = VK_FENCE_CREATE_SIGNALED_BIT;
    for (std::uint32_t i = 0; i < kEnVuelo; ++i) {
      vkCreateSemaphore(device, &semi, nullptr, &acquired[i]);
      vkCreateFence(device, &fci, nullptr, &done[i]);
    }
    rendered.resize(ni);
    for (VkSemaphore& s : rendered) vkCreateSemaphore(device, &semi, nullptr, &s);
    // Comes last, as it needs the extent and the queue and borrows the first slot's command
    // buffer.
    return make_source();
  }

  // The RGBA image a copy or a blit draws from, cleared once to grey and
  // left as a transfer source.
  const char* make_source() {
    VkImageCreateInfo ii{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
    ii.imageType = VK_IMAGE_TYPE_2D;
    ii.format = VK_FORMAT_R8G8B8A8_UNORM;
    // The same size as the swap-chain images, so a copy or a blit covers the whole target without
    // scaling.
    ii.extent = {extent.width, extent.height, 1};
    ii.mipLevels = 1;
    ii.arrayLayers = 1;
    ii.samples = VK_SAMPLE_COUNT_1_BIT;
    ii.tiling = VK_IMAGE_TILING_OPTIMAL;
    ii.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (vkCreateImage(device, &ii, nullptr, &source) != VK_SUCCESS) return "no source image";
    VkMemoryRequirements req;
    vkGetImageMemoryRequirements(device, source, &req);
    VkPhysicalDeviceMemoryProperties mem;
    vkGetPhysicalDeviceMemoryProperties(physical, &mem);
    std::optional<std::uint32_t> type;
    // Bit i of memoryTypeBits says whether type i can hold the image: with bits 0110 the loop
    // stops at type 1. No property flags are asked for, since the image is filled by the GPU and
    // never mapped.
    for (std::uint32_t i = 0; i < mem.memoryTypeCount && !type; ++i)
      if (req.memoryTypeBits & (1u << i)) type = i;
    if (!type) return "no memory for the source image";
    VkMemoryAllocateInfo mai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
    mai.allocationSize = req.size;
    mai.memoryTypeIndex = *type;
    if (vkAllocateMemory(device, &mai, nullptr, &source_memory) != VK_SUCCESS) return "no memory for the source image";
    vkBindImageMemory(device, source, source_memory, 0);

    VkCommandBuffer cb = commands[0];
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cb, &bi);
    barrier(cb, source, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkClearColorValue grey{{0.5f, 0.5f, 0.5f, 1.0f}};
    const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdClearColorImage(cb, source, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &grey, 1, &range);
    // The source stays in this layout from here on, which is why record() puts no barrier on it.
    barrier(cb, source, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    vkEndCommandBuffer(cb);
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.commandBufferCount = 1;
    si.pCommandBuffers = &cb;
    vkQueueSubmit(queue, 1, &si, VK_NULL_HANDLE);
    // The borrowed buffer must be out of use before the first frame records into it, and no fence
    // was given to the submit, so the queue is drained instead.
    vkQueueWaitIdle(queue);
    return nullptr;
  }

  // Serves the three changes made here: undefined to destination, destination to source, and
  // destination to present. The access masks follow from the two layouts, so a new kind of change
  // needs its own case.
  static void barrier(VkCommandBuffer cb, VkImage image, VkImageLayout from, VkImageLayout to) {
    VkImageMemoryBarrier b{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    // Only a transfer write leaves data to be flushed. From UNDEFINED the old contents are
    // dropped, so there is nothing to wait for.
    b.srcAccessMask = from == VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL ? VK_ACCESS_TRANSFER_WRITE_BIT : 0;
    // Presenting needs no access here, because the semaphore signalled by the submit makes the
    // writes available to it.
    b.dstAccessMask = to == VK_IMAGE_LAYOUT_PRESENT_SRC_KHR ? 0
                      : to == VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL ? VK_ACCESS_TRANSFER_READ_BIT
                                                                   : VK_ACCESS_TRANSFER_WRITE_BIT;
    b.oldLayout = from;
    b.newLayout = to;
    b.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    b.image = image;
    b.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    // The source stage is TRANSFER even when coming from UNDEFINED, to match the stage at which
    // the submit waits for the acquire semaphore. With an earlier stage the layout change could
    // run before the image had been released by the presentation engine.
    vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_TRANSFER_BIT,
                         to == VK_IMAGE_LAYOUT_PRESENT_SRC_KHR ? VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT
                                                               : VK_PIPELINE_STAGE_TRANSFER_BIT,
                         0, 0, nullptr, 0, nullptr, 1, &b);
  }

  void record(VkCommandBuffer cb, VkImage target, MinimalDraw draw) const {
    VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cb, &bi);
    // Starting from UNDEFINED works for an image never used before and for one just presented
    // alike; the old pixels are lost, and each draw covers the whole image anyway.
    barrier(cb, target, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkImageSubresourceLayers layers{VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    // Blit offsets are signed in Vulkan, while the extent is unsigned.
    const auto w = static_cast<std::int32_t>(extent.width), h = static_cast<std::int32_t>(extent.height);
    switch (draw) {
      case MinimalDraw::Clear: {
        const VkClearColorValue c{{0.2f, 0.3f, 0.4f, 1.0f}};
        const VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
        vkCmdClearColorImage(cb, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &c, 1, &range);
        break;
      }
      case MinimalDraw::Copy: {
        // Both formats are 32-bit texels: the copy moves bytes, unswizzled.
        const VkImageCopy region{layers, {0, 0, 0}, layers, {0, 0, 0}, {extent.width, extent.height, 1}};
        vkCmdCopyImage(cb, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target,
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        break;
      }
      case MinimalDraw::Blit: {
        // RGBA into BGRA, converted texel by texel.
        VkImageBlit region{};
        region.srcSubresource = layers;
        // Only the far corners are set; the near ones are zero from the braces. At 960 x 540 both
        // boxes run from (0, 0) to (960, 540), so the nearest filter picks exactly one texel for
        // each.
        region.srcOffsets[1] = {w, h, 1};
        region.dstSubresource = layers;
        region.dstOffsets[1] = {w, h, 1};
        vkCmdBlitImage(cb, source, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                       1, &region, VK_FILTER_NEAREST);
        break;
      }
    }
    barrier(cb, target, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    vkEndCommandBuffer(cb);
  }

  // One frame; the acquire (the slot's fence and the acquire call) and the
  // rest (record, submit, present) timed apart. False when it failed.
  bool frame(std::uint32_t slot, MinimalDraw draw, Clock::duration& acquiring, Clock::duration& presenting) {
    const auto t0 = Clock::now();
    // Once the fence has signalled, the GPU is done with this slot's command buffer and has
    // consumed its acquire semaphore, so both can be used again.
    vkWaitForFences(device, 1, &done[slot], VK_TRUE, UINT64_MAX);
    std::uint32_t index = 0;
    const VkResult a = vkAcquireNextImageKHR(device, swapchain, UINT64_MAX, acquired[slot], VK_NULL_HANDLE, &index);
    const auto t1 = Clock::now();
    // A suboptimal result still hands over an image. A failure returns before the fence is reset,
    // so it stays signalled and the next wait on this slot does not hang.
    if (a != VK_SUCCESS && a != VK_SUBOPTIMAL_KHR) return false;
    vkResetFences(device, 1, &done[slot]);
    record(commands[slot], images[index], draw);
    // Holds back the transfer work alone until the image is available.
    const VkPipelineStageFlags wait = VK_PIPELINE_STAGE_TRANSFER_BIT;
    VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    si.waitSemaphoreCount = 1;
    si.pWaitSemaphores = &acquired[slot];
    si.pWaitDstStageMask = &wait;
    si.commandBufferCount = 1;
    si.pCommandBuffers = &commands[slot];
    si.signalSemaphoreCount = 1;
    si.pSignalSemaphores = &rendered[index];
    // The fence signals when the GPU has finished the commands, not when the image is shown; the
    // next frame in this slot waits on it.
    vkQueueSubmit(queue, 1, &si, done[slot]);
    VkPresentInfoKHR pi{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    pi.waitSemaphoreCount = 1;
    pi.pWaitSemaphores = &rendered[index];
    pi.swapchainCount = 1;
    pi.pSwapchains = &swapchain;
    pi.pImageIndices = &index;
    const VkResult p = vkQueuePresentKHR(queue, &pi);
    const auto t2 = Clock::now();
    // Both share t1, so their sum is the whole frame with no gap between the parts.
    acquiring = t1 - t0;
    presenting = t2 - t1;
    return p == VK_SUCCESS || p == VK_SUBOPTIMAL_KHR;
  }
};

}  // namespace

// The macro gives 0 on the real processor and nonzero under Valgrind, whichever of its tools is
// running.
bool under_callgrind() { return RUNNING_ON_VALGRIND != 0; }

// Outside Valgrind these requests do nothing, so callers need no test of their own.
void count_instructions(bool on) {
  if (on) {
    CALLGRIND_START_INSTRUMENTATION;
  } else {
    CALLGRIND_STOP_INSTRUMENTATION;
  }
}

// A fixed iteration count stops the library from choosing its own by elapsed time, so instruction
// totals of different runs cover the same number of frames.
void counted_under_callgrind(benchmark::internal::Benchmark* b) {
  if (under_callgrind()) b->Iterations(kCountedFrames)->Repetitions(1);
}

void window_runs(benchmark::internal::Benchmark* b) {
  // The pairs are width and height, read back as range(0) and range(1). Real time is used because
  // a frame spends much of its time blocked, which processor time would not show.
  b->Args({960, 540})->Args({1920, 1080})->UseRealTime()->Unit(benchmark::kMillisecond);
  if (under_callgrind()) counted_under_callgrind(b);
  else b->Repetitions(3);
}

// Takes its own copy because nth_element reorders it. For an even count it gives the upper of the
// two middle values, not their mean: 1, 2, 3 and 4 ms give index 2, so 3 ms. An empty run gives 0.
double median_ms(std::vector<Clock::duration> v) {
  if (v.empty()) return 0.0;
  const auto mid = v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2);
  std::nth_element(v.begin(), mid, v.end());
  return std::chrono::duration<double, std::milli>(*mid).count();
}

void wait_pace(benchmark::State& state, Clock::duration pace) {
  // Returns before touching the timer, so back-to-back runs do not pay for a pause and a resume in
  // each iteration.
  if (pace == Clock::duration::zero()) return;
  state.PauseTiming();
  std::this_thread::sleep_for(pace);
  state.ResumeTiming();
}

void minimal_present_frames(benchmark::State& state, MinimalDraw draw, bool mailbox, Clock::duration pace) {
  Minimal m;
  // A reason from open() marks the benchmark as skipped with that text, and m's destructor
  // releases whatever had been made.
  if (const char* why = m.open(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)), mailbox)) {
    state.SkipWithError(why);
    return;
  }
  Clock::duration a{}, p{};
  std::uint32_t slot = 0;
  // Warm-up frames are neither paced nor checked; their times are overwritten by the measured
  // ones.
  for (int i = 0; i < kCalentar; ++i, slot = (slot + 1) % kEnVuelo) m.frame(slot, draw, a, p);
  std::vector<Clock::duration> acquires, presents, frames;
  std::size_t failed = 0;
  // Starts after the set-up and the warm-up, so the count leaves both out.
  count_instructions(true);
  for (auto _ : state) {
    wait_pace(state, pace);
    // A failed frame is counted and the run goes on; the total ends up in the failed counter, to
    // be read beside the medians.
    if (!m.frame(slot, draw, a, p)) ++failed;
    slot = (slot + 1) % kEnVuelo;
    acquires.push_back(a);
    presents.push_back(p);
    // Summed frame by frame, so frame_ms need not equal the other two medians added up: acquires
    // of 1, 2, 9 and presents of 5, 2, 1 have medians 2 and 2, but the sums 6, 4, 10 have median
    // 6.
    frames.push_back(a + p);
  }
  // Drains the frames still in flight before counting stops, so work done for them on the driver's
  // other threads falls inside the count.
  vkDeviceWaitIdle(m.device);
  count_instructions(false);
  state.counters["acquire_ms"] = median_ms(acquires);
  state.counters["present_ms"] = median_ms(presents);
  state.counters["frame_ms"] = median_ms(frames);
  state.counters["failed"] = static_cast<double>(failed);
}

}  // namespace bench
