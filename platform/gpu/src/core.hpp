#pragma once
// The objects behind the handles. Everything Vulkan lives here; public
// headers never see it.

#include <vulkan/vulkan.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "gpu/gpu.hpp"

namespace gpu::detail {

VkFormat vk_format(TextureFormat f);
TextureFormat from_vk_format(VkFormat f);

struct InstanceCore {
  VkInstance instance = VK_NULL_HANDLE;
  Backends backends;
  bool has_xlib = false, has_xcb = false, has_wayland = false, has_debug_utils = false;
  VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
  std::shared_ptr<NativeWindow> display;
  ~InstanceCore();
};

struct AdapterImpl {
  std::shared_ptr<InstanceCore> instance;
  VkPhysicalDevice physical = VK_NULL_HANDLE;
  AdapterInfo info;
  Limits limits;
  uint32_t queue_family = 0;
};

// One staged write, initial clear or list of commands, applied at the head
// of the next submit.
struct PendingOp {
  enum class Kind { WriteBuffer, WriteTexture, ClearTexture, ClearBuffer, Commands } kind;
  // Weak: a write's target dropped before the submit is skipped (nothing
  // can read it any more).
  std::weak_ptr<BufferImpl> buffer;
  std::weak_ptr<TextureImpl> texture;
  // Where in the staging ring the bytes wait (the ring owns the buffer).
  VkBuffer staging = VK_NULL_HANDLE;
  uint64_t staging_offset = 0;
  uint64_t offset = 0, size = 0;
  uint32_t x = 0, y = 0, bytes_per_row = 0, rows = 0;
  Extent extent;
  // Commands: a list handed over for later, owned from then until its
  // submission is done (it holds what it uses).
  std::shared_ptr<CommandList> commands;
};

// The staging memory of queue writes: one persistent, mapped buffer used as
// a ring. A write takes the next free span; a span is free again once the
// submission that copies out of it is done. The ring is replaced by a larger
// one when a write does not fit beside the writes still waiting for their
// submit (the first large write sizes it, a larger target resizes it).
struct StagingRing {
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  uint8_t* mapped = nullptr;
  uint64_t capacity = 0;
  uint64_t head = 0;  // next byte handed out
  struct Span {
    uint64_t serial;  // the submission that reads it
    uint64_t begin, end;
  };
  std::deque<Span> live;  // in the order handed out
};

struct StagingSlice {
  VkBuffer buffer = VK_NULL_HANDLE;
  uint64_t offset = 0;
  uint8_t* bytes = nullptr;
};

struct DeviceCore : std::enable_shared_from_this<DeviceCore> {
  std::shared_ptr<InstanceCore> instance;
  std::shared_ptr<AdapterImpl> adapter;
  VkDevice device = VK_NULL_HANDLE;
  VkQueue queue = VK_NULL_HANDLE;
  uint32_t family = 0;
  VkCommandPool pool = VK_NULL_HANDLE;
  VkPhysicalDeviceMemoryProperties memory{};
  std::string label;
  Limits limits;
  MemoryHints hints = MemoryHints::Performance;

  std::mutex mu;  // scopes, callbacks and the lost state
  struct Scope {
    ErrorFilter filter;
    std::optional<Error> caught;
  };
  std::vector<Scope> scopes;
  DeviceLostCallback lost_cb;
  UncapturedErrorCallback error_cb;
  std::atomic<bool> lost{false};
  bool lost_reported = false;

  // Submissions in flight and what waits for them.
  struct Inflight {
    uint64_t serial;
    VkFence fence;
    VkCommandBuffer cmd;
    // The lists it recorded, and with them what they use, kept until the
    // fence signals.
    std::vector<std::shared_ptr<CommandList>> lists;
  };
  uint64_t issued = 0, completed = 0;
  std::deque<Inflight> inflight;
  struct Garbage {
    uint64_t serial;
    std::function<void(VkDevice)> destroy;
  };
  std::deque<Garbage> garbage;
  std::vector<PendingOp> pending;
  StagingRing ring;
  uint64_t staging_buffers_made = 0;
  std::vector<VkSemaphore> waits;  // acquired swap-chain images
  // Made once and used again: a frame allocates none of them. Fences are
  // kept unsignalled, command buffers are reset when begun again, and
  // semaphores come back unsignalled once the submission that waited on
  // them is done.
  std::vector<VkFence> spare_fences;
  std::vector<VkCommandBuffer> spare_commands;
  std::vector<VkSemaphore> spare_semaphores;
  // A semaphore for an acquire: a spare one, or a new one.
  VkSemaphore semaphore();

  ~DeviceCore();
  void raise(ErrorFilter kind, std::string message);
  void mark_lost(DeviceLostReason reason, const std::string& message);
  // Check a Vulkan result; a lost device is reported, other failures too.
  bool check(VkResult r, const char* what);
  // Runs `destroy` once the GPU is past everything submitted so far.
  void defer(std::function<void(VkDevice)> destroy);
  void collect(bool wait_all);
  bool collecting = false;  // a release inside `collect` that calls it again returns at once
  // Leaves out what waits for the next submission (a lost device, or no
  // handle left that could submit it).
  void drop_pending();
  int memory_type(uint32_t bits, VkMemoryPropertyFlags want) const;
  bool allocate(VkMemoryRequirements req, VkMemoryPropertyFlags want, VkDeviceMemory* out);
  // Supplies the pages of an image's memory where they are host memory.
  void populate_host_image(VkDeviceMemory m, uint64_t size);
  // `size` bytes of mapped staging memory for the next submit.
  std::optional<StagingSlice> stage(uint64_t size);
  bool grow_ring(uint64_t size);
  void release_ring();
  // Translates and submits: pending ops first, then the lists, in order.
  void submit(std::span<const std::shared_ptr<CommandList>> lists, VkSemaphore signal = VK_NULL_HANDLE,
              const std::function<void(VkCommandBuffer)>& tail = {});
  void name(VkObjectType type, uint64_t handle, const std::string& label);
  // The command lists of `buffers`, marked submitted; nothing, with the
  // error raised as `where`'s, when one is invalid or was submitted before.
  std::optional<std::vector<std::shared_ptr<CommandList>>> take_lists(std::span<const CommandBuffer> buffers,
                                                                      const char* where);
};

// What the device and queue handles share. Work is submitted only through
// them (and a surface's present), so once the last one goes, what is still
// staged can never run: it is let go, and with it the resources it holds,
// which hold the core. Resources hold the core itself, never this.
struct DeviceHandles {
  std::shared_ptr<DeviceCore> core;
  ~DeviceHandles();
};

// The core itself behind a handle's pointer (the handles' pointer shares
// its ownership with `DeviceHandles`).
inline std::shared_ptr<DeviceCore> core_of(const std::shared_ptr<DeviceCore>& handle) {
  return handle ? handle->shared_from_this() : nullptr;
}

struct BufferImpl {
  std::shared_ptr<DeviceCore> core;
  VkBuffer buffer = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  void* mapped = nullptr;
  uint64_t size = 0;
  uint32_t usage = 0;
  std::string label;
  bool valid = false;
  ~BufferImpl();
};

struct TextureImpl {
  std::shared_ptr<DeviceCore> core;
  VkImage image = VK_NULL_HANDLE;
  VkDeviceMemory memory = VK_NULL_HANDLE;
  bool owned = true;  // swap-chain images belong to their swap chain
  TextureFormat format = TextureFormat::Undefined;
  Extent extent;
  uint32_t usage = 0;
  std::string label;
  bool valid = false;
  VkImageLayout layout = VK_IMAGE_LAYOUT_UNDEFINED;  // as of the last submit recorded
  uint64_t writes = 0;  // writes submitted so far
  uint64_t staged = 0;  // writes waiting in the staged work for a submission
  // A swap-chain image's default view, made at its first frame and handed
  // out at every later one; its swap chain lets it go when it retires the
  // image (the view holds the image, so it cannot wait for the image's end).
  std::shared_ptr<TextureViewImpl> kept_view;
  ~TextureImpl();
};

struct TextureViewImpl {
  std::shared_ptr<DeviceCore> core;
  std::shared_ptr<TextureImpl> texture;
  VkImageView view = VK_NULL_HANDLE;
  TextureFormat format = TextureFormat::Undefined;
  bool valid = false;
  ~TextureViewImpl();
};

struct SamplerImpl {
  std::shared_ptr<DeviceCore> core;
  VkSampler sampler = VK_NULL_HANDLE;
  bool filtering = false, comparison = false;
  bool valid = false;
  ~SamplerImpl();
};

struct ShaderModuleImpl {
  std::shared_ptr<DeviceCore> core;
  VkShaderModule module = VK_NULL_HANDLE;
  bool valid = false;
  ~ShaderModuleImpl();
};

struct BindGroupLayoutImpl {
  std::shared_ptr<DeviceCore> core;
  VkDescriptorSetLayout layout = VK_NULL_HANDLE;
  std::vector<BindGroupLayoutEntry> entries;
  bool valid = false;
  ~BindGroupLayoutImpl();
};

struct BindGroupImpl {
  std::shared_ptr<DeviceCore> core;
  std::shared_ptr<BindGroupLayoutImpl> layout;
  VkDescriptorPool pool = VK_NULL_HANDLE;
  VkDescriptorSet set = VK_NULL_HANDLE;
  std::vector<std::shared_ptr<TextureViewImpl>> sampled, storage;
  std::vector<std::shared_ptr<BufferImpl>> buffers;
  std::vector<std::shared_ptr<SamplerImpl>> samplers;
  bool valid = false;
  ~BindGroupImpl();
};

struct PipelineLayoutImpl {
  std::shared_ptr<DeviceCore> core;
  std::vector<std::shared_ptr<BindGroupLayoutImpl>> groups;
  VkPipelineLayout layout = VK_NULL_HANDLE;
  bool valid = false;
  ~PipelineLayoutImpl();
};

struct RenderPipelineImpl {
  std::shared_ptr<DeviceCore> core;
  std::shared_ptr<PipelineLayoutImpl> layout;
  VkPipeline pipeline = VK_NULL_HANDLE;
  TextureFormat format = TextureFormat::Undefined;
  bool valid = false;
  ~RenderPipelineImpl();
};

// Recorded commands; translated to Vulkan at submit, when the layouts the
// textures will be in are known.
struct CmdCopyBufferToBuffer {
  std::shared_ptr<BufferImpl> src, dst;
  uint64_t src_offset, dst_offset, size;
};
struct CmdCopyTextureToBuffer {
  std::shared_ptr<TextureImpl> tex;
  uint32_t x, y;
  std::shared_ptr<BufferImpl> buf;
  ImageDataLayout layout;
  Extent size;
};
struct CmdCopyBufferToTexture {
  std::shared_ptr<BufferImpl> buf;
  ImageDataLayout layout;
  std::shared_ptr<TextureImpl> tex;
  uint32_t x, y;
  Extent size;
};
struct CmdCopyTextureToTexture {
  std::shared_ptr<TextureImpl> src;
  uint32_t sx, sy;
  std::shared_ptr<TextureImpl> dst;
  uint32_t dx, dy;
  Extent size;
};
struct PassSetPipeline {
  std::shared_ptr<RenderPipelineImpl> pipeline;
};
struct PassSetBindGroup {
  uint32_t index;
  std::shared_ptr<BindGroupImpl> group;
};
struct PassScissor {
  uint32_t x, y, w, h;
};
struct PassDraw {
  uint32_t vertices, instances, first_vertex, first_instance;
};
using PassCmd = std::variant<PassSetPipeline, PassSetBindGroup, PassScissor, PassDraw>;
struct CmdRenderPass {
  std::shared_ptr<TextureViewImpl> target;
  LoadOp load;
  Color clear;
  StoreOp store;
  std::vector<PassCmd> cmds;
};
using Cmd = std::variant<CmdCopyBufferToBuffer, CmdCopyTextureToBuffer, CmdCopyBufferToTexture,
                         CmdCopyTextureToTexture, CmdRenderPass>;

struct CommandList {
  std::vector<Cmd> cmds;
  bool valid = true;
  bool submitted = false;
  bool waiting = false;  // staged by submit_later, not yet recorded
};

// Takes a list's writes off its textures' staged count (it is let go unrun).
void unstage_writes(const CommandList& list);

struct EncoderImpl {
  std::shared_ptr<DeviceCore> core;
  std::string label;
  std::shared_ptr<CommandList> list = std::make_shared<CommandList>();
  bool in_pass = false;
  bool finished = false;
  // State of the open pass, for validation.
  bool pass_has_pipeline = false;
  Extent pass_extent;
  std::shared_ptr<TextureImpl> pass_target;
  void fail(std::string message);
  CmdRenderPass* pass();
};

struct SurfaceImpl {
  std::shared_ptr<InstanceCore> instance;
  std::shared_ptr<NativeWindow> window;  // kept alive when given
  VkSurfaceKHR surface = VK_NULL_HANDLE;

  std::shared_ptr<DeviceCore> device;
  VkSwapchainKHR swapchain = VK_NULL_HANDLE;
  Extent extent;
  SurfaceConfiguration config;
  std::vector<std::shared_ptr<TextureImpl>> images;
  std::vector<VkSemaphore> present_semaphores;
  std::optional<uint32_t> acquired;  // handed out, not yet presented
  std::optional<uint32_t> held;      // dropped without presenting; handed out again next
  // Whether the window's extent may differ from the swap chain's. Asking
  // costs a round trip to the window server, so it is asked only when
  // something said so: the driver (a suboptimal image) or the window's own
  // client size, which its shell keeps from the server's events.
  bool extent_suspect = false;
  Extent window_size;  // the window's client size when last compared
  uint64_t extent_queries = 0;
  // Whether the window's client size moved since it was last compared.
  bool window_resized();
  // The window's extent against the swap chain's, asked of the window
  // system: Good when they agree, else the status an acquire reports.
  SurfaceStatus check_extent();
  void release_swapchain();
  ~SurfaceImpl();
};

}  // namespace gpu::detail
