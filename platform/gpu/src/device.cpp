// The device core (errors, loss, deferred destruction) and resource creation.

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "core.hpp"

namespace gpu {
namespace detail {

// Tears the device down in dependency order: the queue goes idle, tracked work and deferred
// handles are released, then the reusable objects, the ring, the command pool and last the
// VkDevice that owns them. A core without a VkDevice made none of these, so it returns at once.
DeviceCore::~DeviceCore() {
  if (device == VK_NULL_HANDLE) return;
  // Returns even for a lost device; then everything waiting is released.
  vkDeviceWaitIdle(device);
  // With the device idle this returns at once for fences that have signalled. It moves their
  // fences and command buffers into the spare lists, which are freed below.
  collect(true);
  pending.clear();
  // These semaphores were queued for a next submission to wait on, and no submission will come, so
  // no other list frees them.
  for (VkSemaphore s : waits) vkDestroySemaphore(device, s, nullptr);
  // `collect` leaves entries whose serial is beyond the last submission. A ring replaced after
  // submission 7 is queued with serial 8 while `completed` stops at 7, so the leftovers are run
  // here whatever their serial.
  while (!garbage.empty()) {
    garbage.front().destroy(device);
    garbage.pop_front();
  }
  for (VkSemaphore s : spare_semaphores) vkDestroySemaphore(device, s, nullptr);
  for (VkFence f : spare_fences) vkDestroyFence(device, f, nullptr);
  // The command buffers came from `pool`, so they are freed while it still exists.
  if (!spare_commands.empty())
    vkFreeCommandBuffers(device, pool, static_cast<uint32_t>(spare_commands.size()), spare_commands.data());
  release_ring();
  if (pool) vkDestroyCommandPool(device, pool, nullptr);
  vkDestroyDevice(device, nullptr);
}

// Delivers an error to the innermost scope with the same filter, or to the uncaptured callback
// when no scope matches. With Validation pushed first and OutOfMemory on top of it, a validation
// error passes over the top scope and lands in the outer one.
void DeviceCore::raise(ErrorFilter kind, std::string message) {
  if (lost.load()) return;  // a lost device reports nothing more
  UncapturedErrorCallback cb;
  Error err{kind, std::move(message)};
  {
    std::lock_guard lock(mu);
    for (auto it = scopes.rbegin(); it != scopes.rend(); ++it) {
      if (it->filter == kind) {
        // A scope keeps the first error it catches. Later ones of the same kind are swallowed here
        // and do not travel on to outer scopes or to the callback.
        if (!it->caught) it->caught = err;
        return;
      }
    }
    cb = error_cb;
  }
  // Called after the lock is released, since a callback that pushes a scope or replaces a callback
  // takes `mu` again, and the mutex is not recursive.
  if (cb) cb(err);
}

// Marks the device lost and reports it once. Later calls set the flag again but return before the
// staged work is dropped and before the callback, so several failing Vulkan calls give one report.
void DeviceCore::mark_lost(DeviceLostReason reason, const std::string& message) {
  DeviceLostCallback cb;
  {
    std::lock_guard lock(mu);
    lost.store(true);
    if (lost_reported) return;
    lost_reported = true;
    cb = lost_cb;
  }
  // Nothing staged reaches a lost device: let it go now rather than keep
  // it, and what it holds, until a submit that would drop it.
  drop_pending();
  // The callback runs last and outside the lock, so it sees a device already marked lost, with its
  // staged work gone, and may call methods that lock `mu`.
  if (cb) cb(reason, message);
}

// Returns true for VK_SUCCESS alone, so a positive status code counts as a failure too. Callers
// can simply return on false, because the error has been raised or the loss marked by then.
bool DeviceCore::check(VkResult r, const char* what) {
  if (r == VK_SUCCESS) return true;
  if (r == VK_ERROR_DEVICE_LOST) {
    mark_lost(DeviceLostReason::Unknown, std::string("device lost in ") + what);
  } else if (r == VK_ERROR_OUT_OF_HOST_MEMORY || r == VK_ERROR_OUT_OF_DEVICE_MEMORY) {
    raise(ErrorFilter::OutOfMemory, std::string("out of memory in ") + what);
  } else {
    raise(ErrorFilter::Internal, std::string(what) + " failed (VkResult " + std::to_string(static_cast<int>(r)) + ")");
  }
  return false;
}

// Stamps the entry with the latest issued serial, since the GPU may still be using the handle in
// any submission up to that one. The `collect` that follows runs it straight away when nothing is
// in flight.
void DeviceCore::defer(std::function<void(VkDevice)> destroy) {
  if (device == VK_NULL_HANDLE) return;
  garbage.push_back({issued, std::move(destroy)});
  collect(false);
}

// Retires finished submissions from the oldest on, then runs the deferred destructions they were
// holding back. With `wait_all` it blocks until the submitted work is done; otherwise it stops at
// the first fence that has not signalled.
void DeviceCore::collect(bool wait_all) {
  // Lists let go below release resources, whose destructors come back here.
  if (collecting) return;
  collecting = true;
  // The finished lists are gathered here so that releasing them, which can run resource
  // destructors, happens after both queues have been walked and not in the middle of changing
  // them.
  std::vector<std::shared_ptr<CommandList>> done;
  while (!inflight.empty()) {
    auto& f = inflight.front();
    VkResult r = wait_all ? vkWaitForFences(device, 1, &f.fence, VK_TRUE, UINT64_MAX) : vkGetFenceStatus(device, f.fence);
    // Submissions are retired in order, so an unfinished one ends the loop even if later ones were
    // done. That keeps `completed` a single number below which everything is finished.
    if (r == VK_NOT_READY || r == VK_TIMEOUT) break;
    // Losing the device drops the staged work, whose resources may call `defer`. As `collecting`
    // is set, they just queue garbage and leave this loop's state alone. The submission is then
    // retired like a finished one, because its fence may never signal.
    if (r == VK_ERROR_DEVICE_LOST) mark_lost(DeviceLostReason::Unknown, "device lost while waiting for a submission");
    completed = f.serial;
    // A fence goes back to the spares only after it signalled and was reset, which keeps the rule
    // that spare fences are unsignalled. After any other result it is destroyed by the branch
    // below.
    if (r == VK_SUCCESS && vkResetFences(device, 1, &f.fence) == VK_SUCCESS) spare_fences.push_back(f.fence);
    else vkDestroyFence(device, f.fence, nullptr);
    spare_commands.push_back(f.cmd);
    std::move(f.lists.begin(), f.lists.end(), std::back_inserter(done));
    inflight.pop_front();
  }
  // With nothing in flight every issued serial is done, which also covers garbage queued before
  // the first submission, when both counters are 0.
  if (inflight.empty()) completed = issued;
  // Stops at the first entry that is too new. A replaced ring carries the serial after the last
  // issued one, so entries queued behind it wait for that submission as well: they may go later
  // than they could, but not too early.
  while (!garbage.empty() && garbage.front().serial <= completed) {
    // Taken off the queue before it runs, so the queue no longer holds the entry while its
    // function executes.
    auto g = std::move(garbage.front());
    garbage.pop_front();
    g.destroy(device);
  }
  // Cleared before the lists are released, so that the destructors they trigger can collect again
  // and free their handles right away if the GPU is past them.
  collecting = false;
  // What they held is destroyed in its turn (deferred past the work
  // submitted so far), outside the loops above.
  done.clear();
}

// Gives up the staged work and undoes its bookkeeping, so that flags and counters do not go on
// promising writes that will not run. Staging spans taken for it stay reserved until a later
// submission completes or the ring is replaced.
void DeviceCore::drop_pending() {
  // The ops are moved into a local first, so `pending` is already empty if releasing them leads
  // back into the core.
  std::vector<PendingOp> ops = std::move(pending);
  pending.clear();
  for (auto& op : ops) {
    // A staged list has its writes counted per texture, so the count is taken back through the
    // list. A direct texture write added exactly one in `write_texture`, and the branch below
    // takes that one off, provided the texture still exists.
    if (op.commands) {
      op.commands->waiting = false;
      unstage_writes(*op.commands);
    } else if (auto t = op.texture.lock(); t && op.kind == PendingOp::Kind::WriteTexture) {
      --t->staged;
    }
  }
  // Released only now: their resources' destructors reach the core.
  ops.clear();
}

// Breaks the ownership cycle when the last device or queue handle goes: the core owns staged
// lists, these own resources, and the resources own the core. Without this step the core's
// destructor would not run while such a list was waiting.
DeviceHandles::~DeviceHandles() {
  if (!core || core->device == VK_NULL_HANDLE) return;
  core->drop_pending();
  // Lists in flight hold resources that hold the core, just as staged ones do, so the submitted
  // work is waited for and its lists released too. The core itself may outlive this through
  // resources the caller still has.
  core->collect(true);
}

// Reuses the most recently returned semaphore. The spares must be unsignalled with no wait pending
// on them, as an acquire requires.
VkSemaphore DeviceCore::semaphore() {
  if (!spare_semaphores.empty()) {
    VkSemaphore s = spare_semaphores.back();
    spare_semaphores.pop_back();
    return s;
  }
  VkSemaphoreCreateInfo si{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
  VkSemaphore s = VK_NULL_HANDLE;
  vkCreateSemaphore(device, &si, nullptr, &s);
  return s;
}

// Returns the lowest index that is allowed by `bits` and has at least the flags in `want`, or -1.
// With `bits` 0b0110, types 1 and 2 are looked at; if just type 2 has the flags, the result is 2.
// A `want` of 0 accepts the first allowed type.
int DeviceCore::memory_type(uint32_t bits, VkMemoryPropertyFlags want) const {
  for (uint32_t i = 0; i < memory.memoryTypeCount; ++i) {
    if ((bits & (1u << i)) && (memory.memoryTypes[i].propertyFlags & want) == want) return static_cast<int>(i);
  }
  return -1;
}

bool DeviceCore::allocate(VkMemoryRequirements req, VkMemoryPropertyFlags want, VkDeviceMemory* out) {
  int type = memory_type(req.memoryTypeBits, want);
  // The wanted properties are a preference: if no allowed type has them, whatever type the
  // resource accepts is used. A caller that cannot do without a property has to ask `memory_type`
  // itself first, as `create_buffer` does for mapped buffers.
  if (type < 0) type = memory_type(req.memoryTypeBits, 0);
  if (type < 0) return false;
  VkMemoryAllocateInfo ai{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
  ai.allocationSize = req.size;
  ai.memoryTypeIndex = static_cast<uint32_t>(type);
  return check(vkAllocateMemory(device, &ai, nullptr, out), "vkAllocateMemory");
}

namespace {

// Where mapped memory is host memory (a software driver's), its pages are
// asked for in one call rather than faulted in one by one by the first
// writes, which costs milliseconds per megabyte on a virtual machine.
// Mappings of device memory refuse it, which changes nothing.
void populate(std::uint8_t* p, std::uint64_t size) {
  // The call needs a page-aligned start, so the pointer is rounded down and the length grows by
  // the same amount. With 4096-byte pages and a pointer 16 bytes into a page, the range starts 16
  // bytes earlier and is 16 bytes longer.
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto from = reinterpret_cast<std::uintptr_t>(p) / page * page;
  ::madvise(reinterpret_cast<void*>(from), size + (reinterpret_cast<std::uintptr_t>(p) - from), MADV_POPULATE_WRITE);
}

}  // namespace

// Frees the ring at once, without deferring, so the GPU must be done with it. The destructor calls
// this after the device has gone idle. Resetting the struct also clears the spans and the head.
void DeviceCore::release_ring() {
  if (ring.memory) {
    vkUnmapMemory(device, ring.memory);
    vkFreeMemory(device, ring.memory, nullptr);
  }
  if (ring.buffer) vkDestroyBuffer(device, ring.buffer, nullptr);
  ring = {};
}

void DeviceCore::populate_host_image(VkDeviceMemory m, uint64_t size) {
  // A software device's images live in host memory, and the clear every
  // new texture gets would fault them in on the driver's thread, holding
  // the first frames back. On a GPU, image memory stays where it is.
  if (adapter->info.device_type != DeviceType::Cpu) return;
  void* p = nullptr;
  // A failed mapping is not raised as an error. Supplying the pages early affects speed alone, and
  // the texture is usable without it.
  if (vkMapMemory(device, m, 0, VK_WHOLE_SIZE, 0, &p) != VK_SUCCESS) return;
  populate(static_cast<uint8_t*>(p), size);
  // The mapping was needed just to reach the pages; they stay in place after it is removed.
  vkUnmapMemory(device, m);
}

// Builds the larger ring completely before touching the current one, so a failure on the way
// returns false and leaves the old ring and its spans in use.
bool DeviceCore::grow_ring(uint64_t size) {
  // Three writes of the largest size seen fit side by side, so frames of
  // one target keep their uploads in flight without waiting.
  constexpr uint64_t kSmallest = uint64_t{256} << 10;
  // For example, a first upload of 100096 bytes gives 3 * 100096 = 300288, above the 262144
  // minimum. If the ring must grow later for 120064 bytes, doubling wins over 3 * 120064 = 360192
  // and the capacity becomes 600576. Doubling keeps the number of replacements small.
  const uint64_t capacity = std::max({kSmallest, 3 * size, 2 * ring.capacity});
  StagingRing fresh;
  fresh.capacity = capacity;
  VkBufferCreateInfo bi{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  bi.size = capacity;
  bi.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
  if (!check(vkCreateBuffer(device, &bi, nullptr, &fresh.buffer), "vkCreateBuffer")) return false;
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(device, fresh.buffer, &req);
  // Host-coherent memory is asked for because the queue writes copy into the mapping and do not
  // flush it.
  if (!allocate(req, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT, &fresh.memory)) {
    vkDestroyBuffer(device, fresh.buffer, nullptr);
    return false;
  }
  vkBindBufferMemory(device, fresh.buffer, fresh.memory, 0);
  void* p = nullptr;
  if (!check(vkMapMemory(device, fresh.memory, 0, VK_WHOLE_SIZE, 0, &p), "vkMapMemory")) {
    vkDestroyBuffer(device, fresh.buffer, nullptr);
    vkFreeMemory(device, fresh.memory, nullptr);
    return false;
  }
  fresh.mapped = static_cast<uint8_t*>(p);
  // The pages are supplied here, so the first uploads do not pay for faulting them in.
  populate(fresh.mapped, capacity);
  if (ring.buffer) {
    // Writes already staged in the old ring are copied out by the next
    // submit; the old ring goes once that submit is done.
    garbage.push_back({issued + 1, [old = ring](VkDevice d) {
                         vkUnmapMemory(d, old.memory);
                         vkFreeMemory(d, old.memory, nullptr);
                         vkDestroyBuffer(d, old.buffer, nullptr);
                       }});
  }
  // The new ring starts with no live spans and its head at 0. The old spans need no tracking any
  // more, because the garbage entry keeps the whole old buffer until its last reader is done.
  ring = std::move(fresh);
  ++staging_buffers_made;
  return true;
}

// Reserves a span for the next submission and returns where to write. It tries the free space
// first, then waits for older submissions, and grows the ring when the space is taken by writes
// for the same coming submit. Returns nothing if the ring cannot be grown or the device is lost
// while waiting.
std::optional<StagingSlice> DeviceCore::stage(uint64_t size) {
  constexpr uint64_t kAlign = 256;  // a valid copy offset for every format
  // Rounds up to a multiple of 256 and gives even an empty request a span, so live spans have a
  // length above zero. 0 and 200 become 256, and 1000 becomes 1024.
  const uint64_t n = (std::max<uint64_t>(size, 4) + kAlign - 1) / kAlign * kAlign;
  // The serial the next submission will get. A span with this serial cannot be waited for, since
  // nothing has been submitted that would release it.
  const uint64_t next = issued + 1;
  if (ring.capacity < 3 * n && !grow_ring(n)) return std::nullopt;
  for (;;) {
    // Repeated on each pass so that `completed` is current, which is what lets a wait further down
    // turn into free spans here.
    collect(false);
    while (!ring.live.empty() && ring.live.front().serial <= completed) ring.live.pop_front();
    // An empty ring restarts at 0, which gives the next write the longest unbroken stretch.
    if (ring.live.empty()) ring.head = 0;
    std::optional<uint64_t> at;
    if (ring.live.empty()) {
      if (n <= ring.capacity) at = 0;
    } else {
      // Free: from the head to the oldest live span, around the end.
      const uint64_t tail = ring.live.front().begin;
      // The head is past the oldest span, so space is free at the end and before that span. With
      // capacity 262144, the oldest span at 65536 and the head at 262144, a 65536-byte write does
      // not fit at the end but fits exactly at 0. The head is then 65536, equal to the oldest
      // span's start.
      if (ring.head > tail) {
        if (ring.head + n <= ring.capacity) {
          at = ring.head;
        } else if (n <= tail) {
          at = 0;
        }
      } else if (ring.head < tail && ring.head + n <= tail) {
        at = ring.head;
      }
    }
    if (at) {
      // The span is recorded under the coming serial before the bytes are written, so a later call
      // cannot hand out the same range.
      ring.live.push_back({next, *at, *at + n});
      ring.head = *at + n;
      // The slice names the buffer as well as the offset, because a later call may replace the
      // ring while this write is still waiting in the old one.
      return StagingSlice{ring.buffer, *at, ring.mapped + *at};
    }
    // Spans of earlier submissions come free by waiting for them; the
    // next submit's own only in a larger ring.
    if (ring.live.front().serial < next && !inflight.empty()) {
      // Waiting for the oldest submission is enough, as spans are released in the order they were
      // handed out. The next pass collects it and looks for space again.
      const VkResult r = vkWaitForFences(device, 1, &inflight.front().fence, VK_TRUE, UINT64_MAX);
      if (r == VK_ERROR_DEVICE_LOST) {
        mark_lost(DeviceLostReason::Unknown, "device lost while waiting for staging memory");
        return std::nullopt;
      }
      continue;
    }
    if (!grow_ring(n)) return std::nullopt;
  }
}

void DeviceCore::name(VkObjectType type, uint64_t handle, const std::string& text) {
  // Names are a debugging aid, so without the extension, a text or a handle this does nothing and
  // reports nothing.
  if (!instance->has_debug_utils || text.empty() || handle == 0) return;
  static auto fn = reinterpret_cast<PFN_vkSetDebugUtilsObjectNameEXT>(
      vkGetInstanceProcAddr(instance->instance, "vkSetDebugUtilsObjectNameEXT"));
  if (!fn) return;
  VkDebugUtilsObjectNameInfoEXT ni{VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT};
  ni.objectType = type;
  ni.objectHandle = handle;
  ni.pObjectName = text.c_str();
  fn(device, &ni);
}

// Destructors hand their handles to the core, which frees them once the
// GPU is done with every submission issued so far.
BufferImpl::~BufferImpl() {
  // A null handle means creation stopped before the Vulkan object existed. The handles are copied
  // into locals because the deferred function can run long after this object is gone.
  if (!core || buffer == VK_NULL_HANDLE) return;
  VkBuffer b = buffer;
  VkDeviceMemory m = memory;
  core->defer([b, m](VkDevice d) {
    vkDestroyBuffer(d, b, nullptr);
    vkFreeMemory(d, m, nullptr);
  });
}
TextureImpl::~TextureImpl() {
  // Swap-chain images are skipped: destroying the swap chain destroys them, and they have no
  // memory of their own to free here.
  if (!core || !owned || image == VK_NULL_HANDLE) return;
  VkImage i = image;
  VkDeviceMemory m = memory;
  core->defer([i, m](VkDevice d) {
    vkDestroyImage(d, i, nullptr);
    vkFreeMemory(d, m, nullptr);
  });
}
TextureViewImpl::~TextureViewImpl() {
  if (!core || view == VK_NULL_HANDLE) return;
  VkImageView v = view;
  core->defer([v](VkDevice d) { vkDestroyImageView(d, v, nullptr); });
}
SamplerImpl::~SamplerImpl() {
  if (!core || sampler == VK_NULL_HANDLE) return;
  VkSampler s = sampler;
  core->defer([s](VkDevice d) { vkDestroySampler(d, s, nullptr); });
}
ShaderModuleImpl::~ShaderModuleImpl() {
  if (!core || module == VK_NULL_HANDLE) return;
  VkShaderModule s = module;
  core->defer([s](VkDevice d) { vkDestroyShaderModule(d, s, nullptr); });
}
BindGroupLayoutImpl::~BindGroupLayoutImpl() {
  if (!core || layout == VK_NULL_HANDLE) return;
  VkDescriptorSetLayout l = layout;
  core->defer([l](VkDevice d) { vkDestroyDescriptorSetLayout(d, l, nullptr); });
}
BindGroupImpl::~BindGroupImpl() {
  // Destroying the pool frees the descriptor set allocated from it, so the set needs no call of
  // its own.
  if (!core || pool == VK_NULL_HANDLE) return;
  VkDescriptorPool p = pool;
  core->defer([p](VkDevice d) { vkDestroyDescriptorPool(d, p, nullptr); });
}
PipelineLayoutImpl::~PipelineLayoutImpl() {
  if (!core || layout == VK_NULL_HANDLE) return;
  VkPipelineLayout l = layout;
  core->defer([l](VkDevice d) { vkDestroyPipelineLayout(d, l, nullptr); });
}
RenderPipelineImpl::~RenderPipelineImpl() {
  if (!core || pipeline == VK_NULL_HANDLE) return;
  VkPipeline p = pipeline;
  core->defer([p](VkDevice d) { vkDestroyPipeline(d, p, nullptr); });
}

}  // namespace detail

using detail::DeviceCore;

namespace {

// Builds the prefix of an error message. `Device::create_buffer` with the label `verts` gives "In
// Device::create_buffer, label = 'verts': "; without a label that part is left out.
std::string in(const char* op, const std::string& label) {
  return std::string("In ") + op + (label.empty() ? "" : ", label = '" + label + "'") + ": ";
}

bool usable(const std::shared_ptr<DeviceCore>& core) { return core && core->device != VK_NULL_HANDLE; }

VkImageUsageFlags vk_image_usage(uint32_t usage) {
  // The transfer bits are set whatever the caller asked for, because a new texture is cleared
  // through a staged op and may be filled from the staging ring.
  VkImageUsageFlags u = VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
  if (usage & TextureUsage::TextureBinding) u |= VK_IMAGE_USAGE_SAMPLED_BIT;
  if (usage & TextureUsage::StorageBinding) u |= VK_IMAGE_USAGE_STORAGE_BIT;
  if (usage & TextureUsage::RenderAttachment) u |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
  return u;
}

VkFilter vk_filter(FilterMode m) { return m == FilterMode::Linear ? VK_FILTER_LINEAR : VK_FILTER_NEAREST; }
VkSamplerAddressMode vk_address(AddressMode m) {
  switch (m) {
    case AddressMode::ClampToEdge: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case AddressMode::Repeat: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case AddressMode::MirrorRepeat: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case AddressMode::ClampToBorder: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
  }
  // Reached just for a value outside the enum. Leaving out a default case lets the compiler warn
  // when an enumerator is added and not handled.
  return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
}

VkShaderStageFlags vk_stages(uint32_t s) {
  VkShaderStageFlags f = 0;
  if (s & ShaderStage::Vertex) f |= VK_SHADER_STAGE_VERTEX_BIT;
  if (s & ShaderStage::Fragment) f |= VK_SHADER_STAGE_FRAGMENT_BIT;
  if (s & ShaderStage::Compute) f |= VK_SHADER_STAGE_COMPUTE_BIT;
  return f;
}

// Used both for the layout's bindings and for the descriptors written into a set, which Vulkan
// requires to have the same type. Keeping the mapping in one place keeps the two in step.
VkDescriptorType vk_descriptor(const BindingType& t) {
  if (auto* b = std::get_if<BufferBindingLayout>(&t)) {
    if (b->type == BufferBindingType::Uniform)
      return b->has_dynamic_offset ? VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    // Every buffer type other than Uniform becomes a storage buffer.
    return b->has_dynamic_offset ? VK_DESCRIPTOR_TYPE_STORAGE_BUFFER_DYNAMIC : VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
  }
  if (std::holds_alternative<SamplerBindingLayout>(t)) return VK_DESCRIPTOR_TYPE_SAMPLER;
  if (std::holds_alternative<TextureBindingLayout>(t)) return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
  // What is left is taken to be a storage texture, so a new alternative in the variant needs a
  // branch of its own above.
  return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
}

VkBlendFactor vk_blend(BlendFactor f) {
  switch (f) {
    case BlendFactor::Zero: return VK_BLEND_FACTOR_ZERO;
    case BlendFactor::One: return VK_BLEND_FACTOR_ONE;
    // The factors without Alpha in their name use the colour channels one by one, while the Alpha
    // ones apply the single alpha value to each channel.
    case BlendFactor::Src: return VK_BLEND_FACTOR_SRC_COLOR;
    case BlendFactor::OneMinusSrc: return VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR;
    case BlendFactor::SrcAlpha: return VK_BLEND_FACTOR_SRC_ALPHA;
    case BlendFactor::OneMinusSrcAlpha: return VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
    case BlendFactor::Dst: return VK_BLEND_FACTOR_DST_COLOR;
    case BlendFactor::OneMinusDst: return VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR;
    case BlendFactor::DstAlpha: return VK_BLEND_FACTOR_DST_ALPHA;
    case BlendFactor::OneMinusDstAlpha: return VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA;
  }
  return VK_BLEND_FACTOR_ONE;
}
VkBlendOp vk_blend_op(BlendOperation o) {
  switch (o) {
    case BlendOperation::Add: return VK_BLEND_OP_ADD;
    case BlendOperation::Subtract: return VK_BLEND_OP_SUBTRACT;
    case BlendOperation::ReverseSubtract: return VK_BLEND_OP_REVERSE_SUBTRACT;
    case BlendOperation::Min: return VK_BLEND_OP_MIN;
    case BlendOperation::Max: return VK_BLEND_OP_MAX;
  }
  return VK_BLEND_OP_ADD;
}

}  // namespace

// ---- handles -----------------------------------------------------------------

bool Buffer::valid() const { return impl && impl->valid; }
// The size the caller asked for, not the padded size of the Vulkan buffer. Range checks use this
// one, so the padding cannot be written or bound.
uint64_t Buffer::size() const { return impl ? impl->size : 0; }
uint32_t Buffer::usage() const { return impl ? impl->usage : 0; }
bool Texture::valid() const { return impl && impl->valid; }
Extent Texture::size() const { return impl ? impl->extent : Extent{}; }
TextureFormat Texture::format() const { return impl ? impl->format : TextureFormat::Undefined; }
uint32_t Texture::usage() const { return impl ? impl->usage : 0; }
uint64_t Texture::writes() const { return impl ? impl->writes : 0; }
uint64_t Texture::staged_writes() const { return impl ? impl->staged : 0; }
bool TextureView::valid() const { return impl && impl->valid; }
Texture TextureView::texture() const { return impl ? Texture{impl->texture} : Texture{}; }
bool Sampler::valid() const { return impl && impl->valid; }
bool ShaderModule::valid() const { return impl && impl->valid; }
bool BindGroupLayout::valid() const { return impl && impl->valid; }
bool BindGroup::valid() const { return impl && impl->valid; }
bool PipelineLayout::valid() const { return impl && impl->valid; }
bool RenderPipeline::valid() const { return impl && impl->valid; }

// A lost device still counts as valid, since its VkDevice exists until the core is destroyed;
// `is_lost` tells the two states apart.
bool Device::valid() const { return usable(core); }
const std::string& Device::label() const {
  // The method returns a reference, so an empty handle needs a string that outlives the call.
  static const std::string none;
  return core ? core->label : none;
}
Limits Device::limits() const { return core ? core->limits : Limits{}; }
MemoryHints Device::memory_hints() const { return core ? core->hints : MemoryHints::Performance; }
uint64_t Device::staging_buffers_created() const { return core ? core->staging_buffers_made : 0; }
bool Device::is_lost() const { return core && core->lost.load(); }

void Device::push_error_scope(ErrorFilter filter) const {
  if (!core) return;
  std::lock_guard lock(core->mu);
  core->scopes.push_back({filter, std::nullopt});
}

// An empty result means that the innermost scope caught nothing. Misuse, such as popping with no
// scope pushed, is returned as an error directly and not raised, so it does not end up in another
// scope.
std::optional<Error> Device::pop_error_scope() const {
  if (!core) return Error{ErrorFilter::Validation, "invalid device"};
  std::lock_guard lock(core->mu);
  if (core->scopes.empty()) return Error{ErrorFilter::Validation, "pop_error_scope without a scope pushed"};
  auto caught = std::move(core->scopes.back().caught);
  core->scopes.pop_back();
  return caught;
}

// A callback set after the loss was reported is stored but not called, because the report happens
// once.
void Device::set_device_lost_callback(DeviceLostCallback cb) const {
  if (!core) return;
  std::lock_guard lock(core->mu);
  core->lost_cb = std::move(cb);
}

void Device::set_uncaptured_error_callback(UncapturedErrorCallback cb) const {
  if (!core) return;
  std::lock_guard lock(core->mu);
  core->error_cb = std::move(cb);
}

void Device::poll_wait() const {
  if (usable(core)) core->collect(true);
}

// Takes the same path as a real loss, including the dropped staged work and the single callback,
// while the VkDevice underneath keeps working.
void Device::simulate_loss_for_testing(const std::string& message) const {
  if (core) core->mark_lost(DeviceLostReason::Unknown, message);
}

Buffer Device::create_buffer(const BufferDescriptor& desc) const {
  // The handle gets its impl before any check, so a failed call still returns one that remembers
  // its size, usage and label and answers false to `valid`.
  Buffer out{std::make_shared<detail::BufferImpl>()};
  auto& b = *out.impl;
  b.core = detail::core_of(core);
  b.size = desc.size;
  b.usage = desc.usage;
  b.label = desc.label;
  // No device or a lost one gives an invalid buffer without an error. The loss has its own report,
  // and `raise` would stay silent after it anyway.
  if (!usable(core) || core->lost) return out;
  const std::string where = in("Device::create_buffer", desc.label);
  if (desc.usage == 0) return core->raise(ErrorFilter::Validation, where + "usage is empty"), out;
  if ((desc.usage & BufferUsage::MapRead) && (desc.usage & ~(BufferUsage::MapRead | BufferUsage::CopyDst)))
    return core->raise(ErrorFilter::Validation, where + "MapRead only combines with CopyDst"), out;
  if (desc.size > core->limits.max_buffer_size)
    return core->raise(ErrorFilter::Validation, where + "size " + std::to_string(desc.size) +
                                                    " exceeds the device's max_buffer_size"), out;
  VkBufferCreateInfo bi{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
  // Vulkan does not allow a buffer of size 0, and writes work in units of 4 bytes, so the size is
  // rounded up: 0 becomes 4, 5 becomes 8 and 8 stays 8. The limit check above keeps huge sizes
  // away from the addition.
  bi.size = std::max<uint64_t>((desc.size + 3) & ~uint64_t{3}, 4);
  bi.usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
  if (desc.usage & BufferUsage::Uniform) bi.usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
  if (desc.usage & BufferUsage::Storage) bi.usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
  if (desc.usage & BufferUsage::Index) bi.usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
  if (desc.usage & BufferUsage::Vertex) bi.usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
  if (desc.usage & BufferUsage::Indirect) bi.usage |= VK_BUFFER_USAGE_INDIRECT_BUFFER_BIT;
  if (!core->check(vkCreateBuffer(core->device, &bi, nullptr, &b.buffer), "vkCreateBuffer")) {
    // Reset because the destructor takes a non-null handle to mean there is something to free.
    b.buffer = VK_NULL_HANDLE;
    return out;
  }
  VkMemoryRequirements req;
  vkGetBufferMemoryRequirements(core->device, b.buffer, &req);
  bool host = desc.usage & (BufferUsage::MapRead | BufferUsage::MapWrite);
  VkMemoryPropertyFlags want = host ? (VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT)
                                    : VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
  // Checked ahead of `allocate`, which would otherwise fall back to any memory type and might
  // return memory that cannot be mapped.
  if (host && core->memory_type(req.memoryTypeBits, want) < 0) {
    core->raise(ErrorFilter::Internal, where + "no host-visible memory");
    return out;
  }
  // On failure the VkBuffer already exists. The impl stays invalid but keeps the handle, and its
  // destructor frees it; vkFreeMemory accepts the null memory.
  if (!core->allocate(req, want, &b.memory)) return out;
  vkBindBufferMemory(core->device, b.buffer, b.memory, 0);
  if (host) vkMapMemory(core->device, b.memory, 0, VK_WHOLE_SIZE, 0, &b.mapped);
  core->name(VK_OBJECT_TYPE_BUFFER, reinterpret_cast<uint64_t>(b.buffer), desc.label);
  b.valid = true;
  // The clear is queued at creation, so it stands in the pending list ahead of any write staged
  // for this buffer later. The op holds the buffer weakly and does not keep it alive.
  detail::PendingOp op{detail::PendingOp::Kind::ClearBuffer};
  op.buffer = out.impl;
  core->pending.push_back(std::move(op));
  return out;
}

base::Result<std::vector<uint8_t>, Error> Buffer::map_read() const {
  if (!valid()) return base::Err{Error{ErrorFilter::Validation, "map_read of an invalid buffer"}};
  if (!(impl->usage & BufferUsage::MapRead) || impl->mapped == nullptr)
    return base::Err{Error{ErrorFilter::Validation, "map_read of a buffer without MapRead usage"}};
  if (impl->core->lost) return base::Err{Error{ErrorFilter::Internal, "device lost"}};
  // Waits for the submitted work, so copies into this buffer are finished before it is read. Work
  // that is still staged is not submitted by this call and does not show in the result.
  impl->core->collect(true);
  const auto* p = static_cast<const uint8_t*>(impl->mapped);
  // Returns a copy, so the bytes stay as they were when later submissions write to the buffer
  // again.
  return std::vector<uint8_t>(p, p + impl->size);
}

Texture Device::create_texture(const TextureDescriptor& desc) const {
  Texture out{std::make_shared<detail::TextureImpl>()};
  auto& t = *out.impl;
  t.core = detail::core_of(core);
  t.format = desc.format;
  t.extent = desc.size;
  t.usage = desc.usage;
  t.label = desc.label;
  if (!usable(core) || core->lost) return out;
  const std::string where = in("Device::create_texture", desc.label);
  // Raises the error and returns the handle, which is still invalid at that point, so each check
  // below can end the call in one statement.
  auto fail = [&](const std::string& why) {
    core->raise(ErrorFilter::Validation, where + why);
    return out;
  };
  if (desc.format == TextureFormat::Undefined) return fail("format is undefined");
  if (desc.usage == 0) return fail("usage is empty");
  if (desc.mip_level_count != 1 || desc.sample_count != 1) return fail("only one mip level and one sample");
  const uint32_t max = core->limits.max_texture_dimension_2d;
  if (desc.size.width == 0 || desc.size.height == 0 || desc.size.width > max || desc.size.height > max)
    return fail("size " + std::to_string(desc.size.width) + "x" + std::to_string(desc.size.height) +
                " is outside 1.." + std::to_string(max) + " (max_texture_dimension_2d)");
  // Support for storage and attachment use depends on the format and the GPU. Asking first gives
  // the caller a message naming the format instead of a failing or invalid image creation.
  VkFormatProperties fp;
  vkGetPhysicalDeviceFormatProperties(core->adapter->physical, detail::vk_format(desc.format), &fp);
  auto feats = fp.optimalTilingFeatures;
  if ((desc.usage & TextureUsage::StorageBinding) && !(feats & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT))
    return fail(std::string("format ") + std::string(name(desc.format)) + " cannot be a storage texture");
  if ((desc.usage & TextureUsage::RenderAttachment) && !(feats & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT))
    return fail(std::string("format ") + std::string(name(desc.format)) + " cannot be a render attachment");

  VkImageCreateInfo ii{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
  ii.imageType = VK_IMAGE_TYPE_2D;
  ii.format = detail::vk_format(desc.format);
  ii.extent = {desc.size.width, desc.size.height, 1};
  ii.mipLevels = 1;
  ii.arrayLayers = 1;
  ii.samples = VK_SAMPLE_COUNT_1_BIT;
  ii.tiling = VK_IMAGE_TILING_OPTIMAL;
  ii.usage = vk_image_usage(desc.usage);
  ii.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
  // Vulkan lets a view use a format other than the image's own only if the image was created with
  // this flag, so it is set as soon as the caller lists view formats.
  if (!desc.view_formats.empty()) ii.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT;
  VkResult r = vkCreateImage(core->device, &ii, nullptr, &t.image);
  if (r != VK_SUCCESS) {
    t.image = VK_NULL_HANDLE;
    // Handled here and not through `check`, so that a failure other than running out of memory
    // counts as a validation error and the message carries the label.
    core->raise(r == VK_ERROR_OUT_OF_DEVICE_MEMORY || r == VK_ERROR_OUT_OF_HOST_MEMORY ? ErrorFilter::OutOfMemory
                                                                                        : ErrorFilter::Validation,
                where + "vkCreateImage failed");
    return out;
  }
  VkMemoryRequirements req;
  vkGetImageMemoryRequirements(core->device, t.image, &req);
  // As with buffers, a failure leaves the image in the invalid impl for the destructor to free.
  if (!core->allocate(req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, &t.memory)) return out;
  vkBindImageMemory(core->device, t.image, t.memory, 0);
  // Given the size from the memory requirements, which may be larger than the texels alone and
  // matches what was allocated.
  core->populate_host_image(t.memory, req.size);
  core->name(VK_OBJECT_TYPE_IMAGE, reinterpret_cast<uint64_t>(t.image), desc.label);
  t.valid = true;
  // New textures read as zero, as WebGPU promises.
  detail::PendingOp op{detail::PendingOp::Kind::ClearTexture};
  op.texture = out.impl;
  core->pending.push_back(std::move(op));
  return out;
}

TextureView Texture::create_view(const TextureViewDescriptor& desc) const {
  // Only the default view of a swap-chain image is shared. With an explicit format the caller gets
  // a new view each time, even when it names the image's own format.
  const bool kept = impl && !impl->owned && !desc.format;
  if (kept && impl->valid && impl->kept_view) return TextureView{impl->kept_view};
  TextureView out{std::make_shared<detail::TextureViewImpl>()};
  auto& v = *out.impl;
  if (!impl) return out;
  v.core = impl->core;
  // The view keeps its texture alive, so the image cannot be destroyed while a view of it exists.
  v.texture = impl;
  v.format = desc.format.value_or(impl->format);
  auto& core = impl->core;
  if (!usable(core) || core->lost) return out;
  if (!impl->valid) {
    core->raise(ErrorFilter::Validation, in("Texture::create_view", desc.label) + "the texture is invalid");
    return out;
  }
  VkImageViewCreateInfo vi{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
  vi.image = impl->image;
  vi.viewType = VK_IMAGE_VIEW_TYPE_2D;
  vi.format = detail::vk_format(v.format);
  vi.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  if (!core->check(vkCreateImageView(core->device, &vi, nullptr, &v.view), "vkCreateImageView")) {
    v.view = VK_NULL_HANDLE;
    return out;
  }
  v.valid = true;
  // Stored only once creation has succeeded, so a failed view is not handed out again in later
  // frames.
  if (kept) impl->kept_view = out.impl;
  return out;
}

Sampler Device::create_sampler(const SamplerDescriptor& desc) const {
  Sampler out{std::make_shared<detail::SamplerImpl>()};
  auto& s = *out.impl;
  s.core = detail::core_of(core);
  if (!usable(core) || core->lost) return out;
  // Written so that equal minimum and maximum LOD pass, while a negative minimum or a maximum
  // below the minimum is refused before Vulkan sees it.
  if (desc.anisotropy_clamp < 1 || desc.lod_min_clamp < 0 || desc.lod_max_clamp < desc.lod_min_clamp) {
    core->raise(ErrorFilter::Validation, in("Device::create_sampler", desc.label) + "invalid clamp values");
    return out;
  }
  VkSamplerCreateInfo si{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
  si.magFilter = vk_filter(desc.mag_filter);
  si.minFilter = vk_filter(desc.min_filter);
  si.mipmapMode =
      desc.mipmap_filter == FilterMode::Linear ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
  si.addressModeU = vk_address(desc.address_mode_u);
  si.addressModeV = vk_address(desc.address_mode_v);
  si.addressModeW = vk_address(desc.address_mode_w);
  si.minLod = desc.lod_min_clamp;
  si.maxLod = desc.lod_max_clamp;
  si.maxAnisotropy = 1.0f;
  if (desc.compare) {
    si.compareEnable = VK_TRUE;
    // The value is carried over by number and not through a switch, so the descriptor's compare
    // enum must be numbered like VkCompareOp.
    si.compareOp = static_cast<VkCompareOp>(static_cast<int>(*desc.compare));
  }
  if (desc.border_color) {
    switch (*desc.border_color) {
      case SamplerBorderColor::TransparentBlack: si.borderColor = VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK; break;
      case SamplerBorderColor::OpaqueBlack: si.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK; break;
      case SamplerBorderColor::OpaqueWhite: si.borderColor = VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE; break;
    }
  }
  if (!core->check(vkCreateSampler(core->device, &si, nullptr, &s.sampler), "vkCreateSampler")) {
    s.sampler = VK_NULL_HANDLE;
    return out;
  }
  core->name(VK_OBJECT_TYPE_SAMPLER, reinterpret_cast<uint64_t>(s.sampler), desc.label);
  // Linear filtering in a single one of the three settings is enough to make the sampler a
  // filtering one. `create_bind_group` reads this to refuse it in a non-filtering slot.
  s.filtering = desc.mag_filter == FilterMode::Linear || desc.min_filter == FilterMode::Linear ||
                desc.mipmap_filter == FilterMode::Linear;
  s.comparison = desc.compare.has_value();
  s.valid = true;
  return out;
}

ShaderModule Device::create_shader_module(const ShaderModuleDescriptor& desc) const {
  ShaderModule out{std::make_shared<detail::ShaderModuleImpl>()};
  auto& m = *out.impl;
  m.core = detail::core_of(core);
  if (!usable(core) || core->lost) return out;
  // The first word of a SPIR-V module is this magic number. A module stored in the other byte
  // order fails the test too, as do text shaders and empty input.
  if (desc.spirv.empty() || desc.spirv[0] != 0x07230203u) {
    core->raise(ErrorFilter::Validation, in("Device::create_shader_module", desc.label) + "not SPIR-V");
    return out;
  }
  VkShaderModuleCreateInfo ci{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
  // Vulkan wants the size in bytes while the descriptor holds 32-bit words, so 5 words become 20.
  ci.codeSize = desc.spirv.size() * sizeof(uint32_t);
  ci.pCode = desc.spirv.data();
  if (!core->check(vkCreateShaderModule(core->device, &ci, nullptr, &m.module), "vkCreateShaderModule")) {
    m.module = VK_NULL_HANDLE;
    return out;
  }
  core->name(VK_OBJECT_TYPE_SHADER_MODULE, reinterpret_cast<uint64_t>(m.module), desc.label);
  m.valid = true;
  return out;
}

BindGroupLayout Device::create_bind_group_layout(const BindGroupLayoutDescriptor& desc) const {
  BindGroupLayout out{std::make_shared<detail::BindGroupLayoutImpl>()};
  auto& l = *out.impl;
  l.core = detail::core_of(core);
  // A copy of the entries stays with the layout, because `create_bind_group` matches its resources
  // against them later.
  l.entries = desc.entries;
  if (!usable(core) || core->lost) return out;
  std::vector<VkDescriptorSetLayoutBinding> bindings;
  for (const auto& e : desc.entries) {
    // Each entry is compared with those accepted so far, as Vulkan requires distinct binding
    // numbers within a set. The entries 0, 1, 0 fail at the third.
    for (const auto& b : bindings) {
      if (b.binding == e.binding) {
        core->raise(ErrorFilter::Validation, in("Device::create_bind_group_layout", desc.label) + "binding " +
                                                 std::to_string(e.binding) + " appears twice");
        return out;
      }
    }
    bindings.push_back({e.binding, vk_descriptor(e.type), 1, vk_stages(e.visibility), nullptr});
  }
  VkDescriptorSetLayoutCreateInfo ci{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
  ci.bindingCount = static_cast<uint32_t>(bindings.size());
  ci.pBindings = bindings.data();
  if (!core->check(vkCreateDescriptorSetLayout(core->device, &ci, nullptr, &l.layout), "vkCreateDescriptorSetLayout")) {
    l.layout = VK_NULL_HANDLE;
    return out;
  }
  core->name(VK_OBJECT_TYPE_DESCRIPTOR_SET_LAYOUT, reinterpret_cast<uint64_t>(l.layout), desc.label);
  l.valid = true;
  return out;
}

// Checks the resources against the layout while collecting the descriptor writes, and creates the
// pool and the set only when all of them passed. A refused group therefore leaves no Vulkan object
// behind.
BindGroup Device::create_bind_group(const BindGroupDescriptor& desc) const {
  BindGroup out{std::make_shared<detail::BindGroupImpl>()};
  auto& g = *out.impl;
  g.core = detail::core_of(core);
  g.layout = desc.layout.impl;
  if (!usable(core) || core->lost) return out;
  const std::string where = in("Device::create_bind_group", desc.label);
  auto fail = [&](const std::string& why) {
    core->raise(ErrorFilter::Validation, where + why);
    return out;
  };
  if (!desc.layout.valid()) return fail("the layout is invalid");
  const auto& entries = desc.layout.impl->entries;
  if (desc.entries.size() != entries.size()) return fail("the entries do not match the layout");

  // The pool is made to fit this one set, with one descriptor for each layout entry. Groups share
  // no pool, so one can be destroyed without regard to the others.
  std::vector<VkDescriptorPoolSize> sizes;
  for (const auto& e : entries) sizes.push_back({vk_descriptor(e.type), 1});
  VkDescriptorPoolCreateInfo pi{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
  pi.maxSets = 1;
  pi.poolSizeCount = static_cast<uint32_t>(sizes.size());
  pi.pPoolSizes = sizes.data();

  // Both arrays get their full size up front because the writes store pointers into them. Growing
  // them inside the loop could move the elements and leave those pointers dangling.
  std::vector<VkDescriptorBufferInfo> bufs(desc.entries.size());
  std::vector<VkDescriptorImageInfo> imgs(desc.entries.size());
  std::vector<VkWriteDescriptorSet> writes;
  for (size_t i = 0; i < desc.entries.size(); ++i) {
    const auto& be = desc.entries[i];
    // Entries are matched by binding number, not by position, so the caller may list them in
    // another order than the layout.
    const BindGroupLayoutEntry* le = nullptr;
    for (const auto& e : entries)
      if (e.binding == be.binding) le = &e;
    if (!le) return fail("binding " + std::to_string(be.binding) + " is not in the layout");
    VkWriteDescriptorSet w{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
    w.dstBinding = be.binding;
    w.descriptorCount = 1;
    w.descriptorType = vk_descriptor(le->type);
    if (auto* bl = std::get_if<BufferBindingLayout>(&le->type)) {
      auto* res = std::get_if<BufferBinding>(&be.resource);
      if (!res || !res->buffer.valid()) return fail("binding " + std::to_string(be.binding) + " needs a valid buffer");
      uint32_t need = bl->type == BufferBindingType::Uniform ? BufferUsage::Uniform : BufferUsage::Storage;
      if (!(res->buffer.usage() & need)) return fail("binding " + std::to_string(be.binding) + ": buffer usage lacks " +
                                                     (need == BufferUsage::Uniform ? "Uniform" : "Storage"));
      // Without a size the binding runs to the end of the buffer: 256 bytes with offset 64 gives
      // 192. With offset 300 the minimum keeps the subtraction from wrapping and gives 0, and the
      // check below then refuses it because 300 is past 256.
      uint64_t size = res->size.value_or(res->buffer.size() - std::min(res->offset, res->buffer.size()));
      if (res->offset + size > res->buffer.size()) return fail("buffer binding out of range");
      bufs[i] = {res->buffer.impl->buffer, res->offset, size};
      w.pBufferInfo = &bufs[i];
      // The group holds its resources, since the descriptor set stores bare handles and does not
      // keep them alive.
      g.buffers.push_back(res->buffer.impl);
    } else if (auto* sl = std::get_if<SamplerBindingLayout>(&le->type)) {
      auto* res = std::get_if<Sampler>(&be.resource);
      if (!res || !res->valid()) return fail("binding " + std::to_string(be.binding) + " needs a valid sampler");
      if (sl->type == SamplerBindingType::NonFiltering && res->impl->filtering)
        return fail("binding " + std::to_string(be.binding) + ": a filtering sampler in a non-filtering slot");
      imgs[i].sampler = res->impl->sampler;
      w.pImageInfo = &imgs[i];
      g.samplers.push_back(res->impl);
    } else {
      bool storage = std::holds_alternative<StorageTextureBindingLayout>(le->type);
      auto* res = std::get_if<TextureView>(&be.resource);
      if (!res || !res->valid()) return fail("binding " + std::to_string(be.binding) + " needs a valid texture view");
      uint32_t need = storage ? TextureUsage::StorageBinding : TextureUsage::TextureBinding;
      if (!(res->impl->texture->usage & need))
        return fail("binding " + std::to_string(be.binding) + ": texture usage lacks " +
                    (storage ? "StorageBinding" : "TextureBinding"));
      imgs[i].imageView = res->impl->view;
      // The descriptor records the layout the image will be in when the shader reads it, so the
      // texture must have been moved to this same layout before the draw runs.
      imgs[i].imageLayout = storage ? VK_IMAGE_LAYOUT_GENERAL : VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
      w.pImageInfo = &imgs[i];
      (storage ? g.storage : g.sampled).push_back(res->impl);
    }
    writes.push_back(w);
  }
  if (!core->check(vkCreateDescriptorPool(core->device, &pi, nullptr, &g.pool), "vkCreateDescriptorPool")) {
    g.pool = VK_NULL_HANDLE;
    return out;
  }
  VkDescriptorSetAllocateInfo ai{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
  ai.descriptorPool = g.pool;
  ai.descriptorSetCount = 1;
  ai.pSetLayouts = &desc.layout.impl->layout;
  // If this fails the pool exists already; the destructor destroys it because `pool` is set.
  if (!core->check(vkAllocateDescriptorSets(core->device, &ai, &g.set), "vkAllocateDescriptorSets")) return out;
  // The set exists only now, so the writes collected earlier get their destination here.
  for (auto& w : writes) w.dstSet = g.set;
  vkUpdateDescriptorSets(core->device, static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);
  g.valid = true;
  return out;
}

PipelineLayout Device::create_pipeline_layout(const PipelineLayoutDescriptor& desc) const {
  PipelineLayout out{std::make_shared<detail::PipelineLayoutImpl>()};
  auto& p = *out.impl;
  p.core = detail::core_of(core);
  if (!usable(core) || core->lost) return out;
  std::vector<VkDescriptorSetLayout> sets;
  // The position in the list becomes the set number, so the order of the layouts has to agree with
  // the set numbers in the shaders.
  for (const auto& l : desc.bind_group_layouts) {
    if (!l.valid()) {
      core->raise(ErrorFilter::Validation, in("Device::create_pipeline_layout", desc.label) + "invalid bind-group layout");
      return out;
    }
    sets.push_back(l.impl->layout);
    p.groups.push_back(l.impl);
  }
  VkPipelineLayoutCreateInfo ci{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
  ci.setLayoutCount = static_cast<uint32_t>(sets.size());
  ci.pSetLayouts = sets.data();
  if (!core->check(vkCreatePipelineLayout(core->device, &ci, nullptr, &p.layout), "vkCreatePipelineLayout")) {
    p.layout = VK_NULL_HANDLE;
    return out;
  }
  p.valid = true;
  return out;
}

// Fills the fixed description of a vertex and fragment pipeline with one colour target. The state
// structs live on the stack and point to one another and into `desc`, which is enough because
// Vulkan reads them only during the create call.
RenderPipeline Device::create_render_pipeline(const RenderPipelineDescriptor& desc) const {
  RenderPipeline out{std::make_shared<detail::RenderPipelineImpl>()};
  auto& p = *out.impl;
  p.core = detail::core_of(core);
  p.layout = desc.layout.impl;
  p.format = desc.target.format;
  if (!usable(core) || core->lost) return out;
  const std::string where = in("Device::create_render_pipeline", desc.label);
  if (!desc.layout.valid()) return core->raise(ErrorFilter::Validation, where + "invalid pipeline layout"), out;
  if (!desc.vertex.module.valid() || !desc.fragment.module.valid())
    return core->raise(ErrorFilter::Validation, where + "invalid shader module"), out;
  if (desc.target.format == TextureFormat::Undefined)
    return core->raise(ErrorFilter::Validation, where + "undefined target format"), out;

  VkPipelineShaderStageCreateInfo stages[2] = {{VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO},
                                               {VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO}};
  stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
  stages[0].module = desc.vertex.module.impl->module;
  stages[0].pName = desc.vertex.entry_point.c_str();
  stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
  stages[1].module = desc.fragment.module.impl->module;
  stages[1].pName = desc.fragment.entry_point.c_str();

  // Left without bindings or attributes, so no vertex buffers feed the pipeline and the vertex
  // shader has to work out its positions itself, for example from the vertex index.
  VkPipelineVertexInputStateCreateInfo vin{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
  VkPipelineInputAssemblyStateCreateInfo ia{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
  ia.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
  VkPipelineViewportStateCreateInfo vp{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
  // The counts are still required even though the viewport and scissor themselves are dynamic.
  vp.viewportCount = 1;
  vp.scissorCount = 1;
  VkPipelineRasterizationStateCreateInfo rs{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
  rs.polygonMode = VK_POLYGON_MODE_FILL;
  rs.lineWidth = 1.0f;
  rs.cullMode = desc.primitive.cull_mode == CullMode::None    ? VK_CULL_MODE_NONE
                : desc.primitive.cull_mode == CullMode::Front ? VK_CULL_MODE_FRONT_BIT
                                                              : VK_CULL_MODE_BACK_BIT;
  // The flipped viewport keeps WebGPU's winding: counter-clockwise in y-up
  // clip space stays counter-clockwise.
  rs.frontFace = desc.primitive.front_face == FrontFace::Ccw ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
  VkPipelineMultisampleStateCreateInfo ms{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
  ms.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;
  VkPipelineColorBlendAttachmentState att{};
  // Keeps the low four bits, which Vulkan reads as red, green, blue and alpha with the values 1,
  // 2, 4 and 8. A mask of 0 draws without changing the colour target.
  att.colorWriteMask = desc.target.write_mask & 15u;
  // Without a blend state the zeroed struct leaves blending off, so the fragment output replaces
  // what is in the target.
  if (desc.target.blend) {
    const auto& b = *desc.target.blend;
    att.blendEnable = VK_TRUE;
    att.srcColorBlendFactor = vk_blend(b.color.src_factor);
    att.dstColorBlendFactor = vk_blend(b.color.dst_factor);
    att.colorBlendOp = vk_blend_op(b.color.operation);
    att.srcAlphaBlendFactor = vk_blend(b.alpha.src_factor);
    att.dstAlphaBlendFactor = vk_blend(b.alpha.dst_factor);
    att.alphaBlendOp = vk_blend_op(b.alpha.operation);
  }
  VkPipelineColorBlendStateCreateInfo cb{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
  cb.attachmentCount = 1;
  cb.pAttachments = &att;
  // Viewport and scissor must be set in the command buffer before a draw, and in return one
  // pipeline serves targets of different sizes.
  VkDynamicState dyn[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
  VkPipelineDynamicStateCreateInfo ds{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
  ds.dynamicStateCount = 2;
  ds.pDynamicStates = dyn;
  VkFormat color_format = detail::vk_format(desc.target.format);
  // The pipeline is built for dynamic rendering: the target format is given here in place of a
  // VkRenderPass, and the pass it is used in has to have an attachment of that format.
  VkPipelineRenderingCreateInfo ri{VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO};
  ri.colorAttachmentCount = 1;
  ri.pColorAttachmentFormats = &color_format;

  VkGraphicsPipelineCreateInfo ci{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
  ci.pNext = &ri;
  ci.stageCount = 2;
  ci.pStages = stages;
  ci.pVertexInputState = &vin;
  ci.pInputAssemblyState = &ia;
  ci.pViewportState = &vp;
  ci.pRasterizationState = &rs;
  ci.pMultisampleState = &ms;
  ci.pColorBlendState = &cb;
  ci.pDynamicState = &ds;
  ci.layout = desc.layout.impl->layout;
  if (!core->check(vkCreateGraphicsPipelines(core->device, VK_NULL_HANDLE, 1, &ci, nullptr, &p.pipeline),
                   "vkCreateGraphicsPipelines")) {
    p.pipeline = VK_NULL_HANDLE;
    return out;
  }
  core->name(VK_OBJECT_TYPE_PIPELINE, reinterpret_cast<uint64_t>(p.pipeline), desc.label);
  p.valid = true;
  return out;
}

// ---- queue writes --------------------------------------------------------------

void Queue::write_buffer(const Buffer& buffer, uint64_t offset, std::span<const uint8_t> data) const {
  if (!usable(core) || core->lost) return;
  if (!buffer.valid()) return core->raise(ErrorFilter::Validation, "In Queue::write_buffer: invalid buffer");
  // Vulkan's buffer fill and update commands work in 4-byte units, and the same granularity is
  // kept here. A write of 6 bytes, or one at offset 2, is refused.
  if (offset % 4 != 0 || data.size() % 4 != 0)
    return core->raise(ErrorFilter::Validation, "In Queue::write_buffer: offset and size must be multiples of 4");
  if (offset + data.size() > buffer.size())
    return core->raise(ErrorFilter::Validation, "In Queue::write_buffer: write past the end of the buffer");
  if (data.empty()) return;
  detail::PendingOp op{detail::PendingOp::Kind::WriteBuffer};
  op.buffer = buffer.impl;
  op.offset = offset;
  op.size = data.size();
  // Staged before the op is queued, so a failure to get memory leaves nothing in the pending list.
  auto slice = core->stage(data.size());
  if (!slice) return;
  // Copied now, so the caller may reuse or free its data as soon as the call returns, although the
  // GPU reads it after the next submit.
  std::memcpy(slice->bytes, data.data(), data.size());
  op.staging = slice->buffer;
  op.staging_offset = slice->offset;
  core->pending.push_back(std::move(op));
}

void Queue::write_texture(const ImageCopyTexture& dst, std::span<const uint8_t> data, const ImageDataLayout& layout,
                          Extent size) const {
  if (!usable(core) || core->lost) return;
  const char* where = "In Queue::write_texture: ";
  if (!dst.texture.valid()) return core->raise(ErrorFilter::Validation, std::string(where) + "invalid texture");
  auto& t = *dst.texture.impl;
  if (!(t.usage & TextureUsage::CopyDst))
    return core->raise(ErrorFilter::Validation, std::string(where) + "texture usage lacks CopyDst");
  // An empty copy is no error. Returning here also keeps `size.height - 1` below from wrapping
  // around.
  if (size.width == 0 || size.height == 0) return;
  if (dst.x + size.width > t.extent.width || dst.y + size.height > t.extent.height)
    return core->raise(ErrorFilter::Validation, std::string(where) + "copy outside the texture");
  const uint32_t bpt = bytes_per_texel(t.format);
  // A pitch of 0 means tightly packed rows, so 10 texels of 4 bytes give 40.
  const uint32_t row = layout.bytes_per_row ? layout.bytes_per_row : size.width * bpt;
  if (row < size.width * bpt) return core->raise(ErrorFilter::Validation, std::string(where) + "bytes_per_row too small");
  // The last row needs just its texels, not the full pitch. For 10x3 texels of 4 bytes with a
  // pitch of 256 and offset 0, that is 2 * 256 + 40 = 552 bytes and not 768.
  const uint64_t needed = layout.offset + uint64_t{row} * (size.height - 1) + uint64_t{size.width} * bpt;
  if (needed > data.size()) return core->raise(ErrorFilter::Validation, std::string(where) + "data too short");
  // Packed tightly into the staging ring, so the copy needs no row pitch
  // of its own.
  const size_t packed_row = size_t{size.width} * bpt;
  auto slice = core->stage(uint64_t{packed_row} * size.height);
  if (!slice) return;
  // When the source has no padding between rows, one copy moves them all; otherwise each row is
  // copied and its padding left behind.
  if (row == packed_row) {
    std::memcpy(slice->bytes, data.data() + layout.offset, packed_row * size.height);
  } else {
    for (uint32_t r = 0; r < size.height; ++r)
      std::memcpy(slice->bytes + size_t{r} * packed_row, data.data() + layout.offset + uint64_t{r} * row, packed_row);
  }
  detail::PendingOp op{detail::PendingOp::Kind::WriteTexture};
  op.texture = dst.texture.impl;
  op.staging = slice->buffer;
  op.staging_offset = slice->offset;
  op.x = dst.x;
  op.y = dst.y;
  op.extent = size;
  // Counted only after staging succeeded, together with the queued op. `drop_pending` relies on
  // this pairing when it takes one off for each texture write it discards.
  ++t.staged;
  core->pending.push_back(std::move(op));
}

}  // namespace gpu
