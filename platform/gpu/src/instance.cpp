// Instance, adapters and device creation.


#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

namespace {

// Shared by every instance in the process and raised from on_debug_message, which Vulkan may run
// on whichever thread made the offending call; hence the atomic.
std::atomic<uint64_t> g_validation_messages{0};

VKAPI_ATTR VkBool32 VKAPI_CALL on_debug_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                VkDebugUtilsMessageTypeFlagsEXT,
                                                const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
  // The severity bits grow with gravity (verbose 0x1, info 0x10, warning 0x100, error 0x1000), so
  // one numeric comparison keeps warnings and errors.
  if (severity >= VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) {
    g_validation_messages.fetch_add(1);
    std::fprintf(stderr, "gpu[validation]: %s\n", data->pMessage ? data->pMessage : "");
  }
  // VK_FALSE lets the Vulkan call that raised the message carry on; VK_TRUE would make it abort
  // with an error.
  return VK_FALSE;
}

bool has_extension(const std::vector<VkExtensionProperties>& exts, const char* name) {
  return std::any_of(exts.begin(), exts.end(), [&](const auto& e) { return std::strcmp(e.extensionName, name) == 0; });
}

// The descriptor wins over the environment: an explicit false keeps validation off even with
// GPU_VALIDATION=1. When the descriptor is silent, only the exact string "1" turns it on, so
// "true" or "01" does not.
bool validation_wanted(const InstanceDescriptor& desc) {
  if (desc.validation) return *desc.validation;
  const char* v = std::getenv("GPU_VALIDATION");
  return v != nullptr && std::strcmp(v, "1") == 0;
}

DeviceType device_type(VkPhysicalDeviceType t) {
  switch (t) {
    case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return DeviceType::IntegratedGpu;
    case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return DeviceType::DiscreteGpu;
    case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return DeviceType::VirtualGpu;
    case VK_PHYSICAL_DEVICE_TYPE_CPU: return DeviceType::Cpu;
    // Takes VK_PHYSICAL_DEVICE_TYPE_OTHER and any value not listed above, so an unknown kind of
    // device still gets a rank in power_rank, just ahead of a CPU.
    default: return DeviceType::Other;
  }
}

// Starts from the defaults of Limits and overwrites them with the driver's figures. The result is
// what request_device later measures the caller's required limits against.
Limits adapter_limits(const VkPhysicalDeviceLimits& l) {
  Limits out;
  out.max_texture_dimension_1d = l.maxImageDimension1D;
  out.max_texture_dimension_2d = l.maxImageDimension2D;
  out.max_texture_dimension_3d = l.maxImageDimension3D;
  out.max_texture_array_layers = l.maxImageArrayLayers;
  // Capped at 8 whatever the driver offers: a driver reporting 32 sets gives 8, one reporting 4
  // gives 4.
  out.max_bind_groups = std::min<uint32_t>(l.maxBoundDescriptorSets, 8);
  out.max_sampled_textures_per_shader_stage = l.maxPerStageDescriptorSampledImages;
  out.max_samplers_per_shader_stage = l.maxPerStageDescriptorSamplers;
  out.max_storage_buffers_per_shader_stage = l.maxPerStageDescriptorStorageBuffers;
  out.max_storage_textures_per_shader_stage = l.maxPerStageDescriptorStorageImages;
  out.max_uniform_buffers_per_shader_stage = l.maxPerStageDescriptorUniformBuffers;
  out.max_uniform_buffer_binding_size = l.maxUniformBufferRange;
  out.max_storage_buffer_binding_size = l.maxStorageBufferRange;
  out.max_color_attachments = l.maxColorAttachments;
  out.min_uniform_buffer_offset_alignment = static_cast<uint32_t>(l.minUniformBufferOffsetAlignment);
  out.min_storage_buffer_offset_alignment = static_cast<uint32_t>(l.minStorageBufferOffsetAlignment);
  // The default acts as a floor here: the driver's storage buffer range replaces it only when
  // larger.
  out.max_buffer_size = std::max<uint64_t>(out.max_buffer_size, l.maxStorageBufferRange);
  out.max_compute_workgroup_storage_size = l.maxComputeSharedMemorySize;
  out.max_compute_invocations_per_workgroup = l.maxComputeWorkGroupInvocations;
  out.max_compute_workgroup_size_x = l.maxComputeWorkGroupSize[0];
  out.max_compute_workgroup_size_y = l.maxComputeWorkGroupSize[1];
  out.max_compute_workgroup_size_z = l.maxComputeWorkGroupSize[2];
  out.max_compute_workgroups_per_dimension = l.maxComputeWorkGroupCount[0];
  return out;
}

// The name of the first limit in `want` that the adapter cannot give.
std::optional<std::string> limit_beyond(const Limits& want, const Limits& have) {
// For limits where more is better. The field name is turned into text, so wanting 9 bind groups
// from an adapter with 8 returns "max_bind_groups 9 > 8". Equal values pass. The macro returns
// from the function, so the order of the lines below decides which excess gets reported.
#define GPU_MAX_LIMIT(f) \
  if (want.f > have.f) return std::string(#f) + " " + std::to_string(want.f) + " > " + std::to_string(have.f);
// Alignments run the other way, since a smaller one is the stricter demand: wanting 64 where the
// adapter needs 256 fails, while wanting 256 where it needs 64 passes.
#define GPU_MIN_LIMIT(f) \
  if (want.f < have.f) return std::string(#f) + " " + std::to_string(want.f) + " < " + std::to_string(have.f);
  GPU_MAX_LIMIT(max_texture_dimension_1d)
  GPU_MAX_LIMIT(max_texture_dimension_2d)
  GPU_MAX_LIMIT(max_texture_dimension_3d)
  GPU_MAX_LIMIT(max_texture_array_layers)
  GPU_MAX_LIMIT(max_bind_groups)
  GPU_MAX_LIMIT(max_sampled_textures_per_shader_stage)
  GPU_MAX_LIMIT(max_samplers_per_shader_stage)
  GPU_MAX_LIMIT(max_storage_buffers_per_shader_stage)
  GPU_MAX_LIMIT(max_storage_textures_per_shader_stage)
  GPU_MAX_LIMIT(max_uniform_buffers_per_shader_stage)
  GPU_MAX_LIMIT(max_uniform_buffer_binding_size)
  GPU_MAX_LIMIT(max_storage_buffer_binding_size)
  GPU_MAX_LIMIT(max_color_attachments)
  GPU_MIN_LIMIT(min_uniform_buffer_offset_alignment)
  GPU_MIN_LIMIT(min_storage_buffer_offset_alignment)
#undef GPU_MAX_LIMIT
#undef GPU_MIN_LIMIT
  return std::nullopt;
}

// The preference only swaps the first two places, discrete and integrated; the other ranks are
// fixed. request_adapter picks the lowest rank.
int power_rank(DeviceType t, PowerPreference p) {
  // Lower is better. A CPU adapter ranks last but is still returned: on a
  // machine without a GPU it is the only one.
  switch (t) {
    case DeviceType::DiscreteGpu: return p == PowerPreference::LowPower ? 1 : 0;
    case DeviceType::IntegratedGpu: return p == PowerPreference::LowPower ? 0 : 1;
    case DeviceType::VirtualGpu: return 2;
    case DeviceType::Other: return 3;
    case DeviceType::Cpu: return 4;
  }
  // Reached only by a value outside the enumerators above; it ranks behind even a CPU.
  return 5;
}

// Keeps the driver and layer libraries mapped for the rest of the process.
// The loader unloads them with the last instance, and a driver's leftovers
// then show up with unnamed frames, which no leak report can attribute;
// re-creating instances after a device loss also gets cheaper.
void pin_driver_libraries() {
  // Visits each object mapped in the process. The lambda captures nothing, so it converts to the
  // plain C callback the function expects, and its return value of 0 keeps the walk going;
  // anything else would stop it.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void*) {
        const char* path = info->dlpi_name;
        if (path && (std::strstr(path, "libvulkan_") || std::strstr(path, "VkLayer_"))) {
          // RTLD_NOLOAD finds only a library that is already mapped and never loads one.
          // RTLD_NODELETE marks that library as permanent, and the mark outlasts the handle, so
          // the dlclose gives back just the reference taken here.
          if (void* h = dlopen(path, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE)) dlclose(h);
        }
        return 0;
      },
      nullptr);
}

}  // namespace

// A running total over all instances since the process started; nothing resets it, so a caller
// interested in one stretch of work must compare two readings.
uint64_t validation_message_count() { return g_validation_messages.load(); }

namespace detail {

// Runs once the last shared reference goes. Adapters and devices hold one too, so the VkInstance
// outlives the Instance object for as long as any of them is alive.
InstanceCore::~InstanceCore() {
  // The handle is null when Instance::create returned early, either without the Vulkan back end or
  // after a failed vkCreateInstance.
  if (instance == VK_NULL_HANDLE) return;
  if (messenger != VK_NULL_HANDLE) {
    // The messenger is a child of the instance and has to go first. Its functions belong to an
    // extension, so they are looked up through the instance instead of being linked.
    auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(instance, "vkDestroyDebugUtilsMessengerEXT"));
    if (destroy) destroy(instance, messenger, nullptr);
  }
  vkDestroyInstance(instance, nullptr);
}

}  // namespace detail

// Does not report failure directly: the caller always gets an Instance with a core, and a failed
// one shows itself by enumerate_adapters returning an empty list.
Instance Instance::create(const InstanceDescriptor& desc) {
  Instance out;
  out.core = std::make_shared<detail::InstanceCore>();
  auto& core = *out.core;
  core.backends = desc.backends;
  core.display = desc.display;
  // Vulkan is the one back end: an instance without it finds no adapter.
  if (!desc.backends.contains(Backend::Vulkan)) return out;

  uint32_t count = 0;
  // The usual Vulkan pair of calls: with a null array the first only yields the count, and the
  // second fills an array of that size.
  vkEnumerateInstanceExtensionProperties(nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> exts(count);
  vkEnumerateInstanceExtensionProperties(nullptr, &count, exts.data());

  std::vector<const char*> enabled;
  // Enables an extension only if it was reported, because vkCreateInstance fails outright on an
  // unknown name. The list keeps bare pointers, which is fine for the string literals passed here,
  // but a temporary string would dangle before the instance is created.
  auto want = [&](const char* ext, bool* flag) {
    if (has_extension(exts, ext)) {
      enabled.push_back(ext);
      if (flag) *flag = true;
      return true;
    }
    return false;
  };
  bool has_surface = want(VK_KHR_SURFACE_EXTENSION_NAME, nullptr);
  // The window-system extensions depend on VK_KHR_surface, so without it none of them is requested
  // and their flags are left alone.
  if (has_surface) {
    want(VK_KHR_XLIB_SURFACE_EXTENSION_NAME, &core.has_xlib);
    want(VK_KHR_XCB_SURFACE_EXTENSION_NAME, &core.has_xcb);
    want(VK_KHR_WAYLAND_SURFACE_EXTENSION_NAME, &core.has_wayland);
  }

  std::vector<const char*> layers;
  // A missing validation layer is no error; the instance is then created without it.
  if (validation_wanted(desc)) {
    uint32_t lc = 0;
    vkEnumerateInstanceLayerProperties(&lc, nullptr);
    std::vector<VkLayerProperties> props(lc);
    vkEnumerateInstanceLayerProperties(&lc, props.data());
    for (const auto& p : props) {
      if (std::strcmp(p.layerName, "VK_LAYER_KHRONOS_validation") == 0) {
        layers.push_back("VK_LAYER_KHRONOS_validation");
        // Requested only alongside the layer, so has_debug_utils, which decides below whether a
        // messenger is made, is set only when validation is really enabled.
        want(VK_EXT_DEBUG_UTILS_EXTENSION_NAME, &core.has_debug_utils);
      }
    }
  }

  VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
  app.pApplicationName = "ormel";
  app.apiVersion = VK_API_VERSION_1_3;
  VkInstanceCreateInfo ci{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
  ci.pApplicationInfo = &app;
  ci.enabledExtensionCount = static_cast<uint32_t>(enabled.size());
  ci.ppEnabledExtensionNames = enabled.data();
  ci.enabledLayerCount = static_cast<uint32_t>(layers.size());
  ci.ppEnabledLayerNames = layers.data();
  if (vkCreateInstance(&ci, nullptr, &core.instance) != VK_SUCCESS) {
    // Vulkan does not define the handle after a failure, and both the destructor and
    // enumerate_adapters rely on null meaning that there is no instance.
    core.instance = VK_NULL_HANDLE;
    return out;
  }
  // Must follow vkCreateInstance: the loader maps the drivers and layers during that call, so an
  // earlier walk could miss them.
  pin_driver_libraries();
  if (core.has_debug_utils) {
    VkDebugUtilsMessengerCreateInfoEXT mi{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    mi.messageSeverity =
        VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    mi.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                     VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    mi.pfnUserCallback = on_debug_message;
    auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
        vkGetInstanceProcAddr(core.instance, "vkCreateDebugUtilsMessengerEXT"));
    // If the lookup yields nothing, the messenger is not created and the instance stays usable
    // without message reporting.
    if (create) create(core.instance, &mi, nullptr, &core.messenger);
  }
  return out;
}

Backends Instance::backends() const { return core ? core->backends : Backends::none(); }

// Builds new AdapterImpl objects on every call, in the order the driver lists the devices, leaving
// out those the layer cannot drive. Without a live instance the list is empty.
std::vector<Adapter> Instance::enumerate_adapters() const {
  std::vector<Adapter> out;
  if (!core || core->instance == VK_NULL_HANDLE) return out;
  uint32_t count = 0;
  vkEnumeratePhysicalDevices(core->instance, &count, nullptr);
  std::vector<VkPhysicalDevice> pds(count);
  vkEnumeratePhysicalDevices(core->instance, &count, pds.data());
  for (VkPhysicalDevice pd : pds) {
    VkPhysicalDeviceProperties props;
    vkGetPhysicalDeviceProperties(pd, &props);
    // The device's own version counts here, not the one asked for at instance creation:
    // request_device uses the Vulkan 1.3 feature structure, so a 1.2 device is left out.
    if (props.apiVersion < VK_API_VERSION_1_3) continue;
    uint32_t qc = 0;
    vkGetPhysicalDeviceQueueFamilyProperties(pd, &qc, nullptr);
    std::vector<VkQueueFamilyProperties> qf(qc);
    vkGetPhysicalDeviceQueueFamilyProperties(pd, &qc, qf.data());
    std::optional<uint32_t> family;
    // Takes the first family with graphics: for compute, graphics, graphics the answer is 1. This
    // one index later serves the surface check, the device's queue and its command pool, so they
    // all agree.
    for (uint32_t i = 0; i < qc; ++i) {
      if (qf[i].queueFlags & VK_QUEUE_GRAPHICS_BIT) {
        family = i;
        break;
      }
    }
    if (!family) continue;
    auto impl = std::make_shared<detail::AdapterImpl>();
    // Keeps the instance alive for as long as the adapter, whose physical device handle is valid
    // only that long.
    impl->instance = core;
    impl->physical = pd;
    impl->queue_family = *family;
    impl->limits = adapter_limits(props.limits);
    VkPhysicalDeviceDriverProperties driver{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
    VkPhysicalDeviceProperties2 p2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    // The driver's name and version text are not in the basic properties; the structure must be
    // chained before the call so that the driver fills it in too.
    p2.pNext = &driver;
    vkGetPhysicalDeviceProperties2(pd, &p2);
    impl->info = AdapterInfo{props.deviceName, props.vendorID, props.deviceID, device_type(props.deviceType),
                             driver.driverName, driver.driverInfo, Backend::Vulkan};
    out.push_back(Adapter{impl});
  }
  return out;
}

// Filters first, then ranks. With LowPower, a discrete, an integrated and a CPU adapter rank 1, 0
// and 4, so the integrated one wins. If the filters leave nothing, the result is empty.
std::optional<Adapter> Instance::request_adapter(const RequestAdapterOptions& options) const {
  std::vector<Adapter> all = enumerate_adapters();
  std::optional<Adapter> best;
  // Higher than any rank power_rank returns, so the first adapter to pass the filters is always
  // taken.
  int best_rank = 1 << 30;
  for (auto& a : all) {
    DeviceType t = a.impl->info.device_type;
    if (options.force_fallback_adapter && t != DeviceType::Cpu) continue;
    if (options.compatible_surface && !a.is_surface_supported(*options.compatible_surface)) continue;
    int rank = power_rank(t, options.power_preference);
    // Strictly less, so of two equally ranked adapters the one listed first by the driver is kept.
    if (rank < best_rank) {
      best_rank = rank;
      best = a;
    }
  }
  return best;
}

AdapterInfo Adapter::info() const { return impl ? impl->info : AdapterInfo{}; }
Limits Adapter::limits() const { return impl ? impl->limits : Limits{}; }

bool Adapter::is_surface_supported(const Surface& surface) const {
  if (!impl || !surface.impl || surface.impl->surface == VK_NULL_HANDLE) return false;
  // A surface handle means nothing to another instance, so a mismatch is answered before Vulkan is
  // asked.
  if (surface.impl->instance != impl->instance) return false;
  VkBool32 ok = VK_FALSE;
  // Asks about the recorded queue family because the device gets its only queue from there. A
  // failed query counts as unsupported.
  if (vkGetPhysicalDeviceSurfaceSupportKHR(impl->physical, impl->queue_family, surface.impl->surface, &ok) !=
      VK_SUCCESS)
    return false;
  return ok == VK_TRUE;
}

// The checks come before vkCreateDevice, so their error returns have no Vulkan object to release.
base::Result<std::pair<Device, Queue>, std::string> Adapter::request_device(const DeviceDescriptor& desc) const {
  if (!impl) return base::Err{std::string("invalid adapter")};
  if (auto beyond = limit_beyond(desc.required_limits, impl->limits))
    return base::Err{"Limit '" + *beyond + "' is beyond what the adapter allows"};

  // The create info stores only the address of this value, so it must stay in scope until
  // vkCreateDevice has run.
  float priority = 1.0f;
  VkDeviceQueueCreateInfo qi{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
  qi.queueFamilyIndex = impl->queue_family;
  qi.queueCount = 1;
  qi.pQueuePriorities = &priority;

  uint32_t count = 0;
  vkEnumerateDeviceExtensionProperties(impl->physical, nullptr, &count, nullptr);
  std::vector<VkExtensionProperties> exts(count);
  vkEnumerateDeviceExtensionProperties(impl->physical, nullptr, &count, exts.data());
  std::vector<const char*> enabled;
  // A missing swapchain extension is tolerated, so an adapter that cannot present still yields a
  // device for offscreen work.
  if (has_extension(exts, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) enabled.push_back(VK_KHR_SWAPCHAIN_EXTENSION_NAME);

  VkPhysicalDeviceVulkan13Features f13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  VkPhysicalDeviceFeatures2 f2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  f2.pNext = &f13;
  vkGetPhysicalDeviceFeatures2(impl->physical, &f2);
  if (!f13.dynamicRendering) return base::Err{std::string("the adapter lacks dynamic rendering")};
  // A fresh structure instead of the queried one, so that only features named here are switched on
  // and not everything the adapter supports.
  VkPhysicalDeviceVulkan13Features want13{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES};
  want13.dynamicRendering = VK_TRUE;
  VkPhysicalDeviceFeatures2 want{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2};
  want.pNext = &want13;
  // These two are optional: copying the reported value enables them where present, while asking
  // for an unsupported feature would make vkCreateDevice fail.
  want.features.shaderStorageImageWriteWithoutFormat = f2.features.shaderStorageImageWriteWithoutFormat;
  want.features.shaderStorageImageReadWithoutFormat = f2.features.shaderStorageImageReadWithoutFormat;

  VkDeviceCreateInfo ci{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
  // With the features passed through this chain, pEnabledFeatures has to stay null, as the
  // initializer leaves it.
  ci.pNext = &want;
  ci.queueCreateInfoCount = 1;
  ci.pQueueCreateInfos = &qi;
  ci.enabledExtensionCount = static_cast<uint32_t>(enabled.size());
  ci.ppEnabledExtensionNames = enabled.data();

  auto core = std::make_shared<detail::DeviceCore>();
  core->instance = impl->instance;
  core->adapter = impl;
  core->family = impl->queue_family;
  core->label = desc.label;
  // Records what the caller asked for, not what the adapter could give: a request for 4 bind
  // groups on an adapter with 8 is stored as 4.
  core->limits = desc.required_limits;
  core->hints = desc.memory_hints;
  VkResult r = vkCreateDevice(impl->physical, &ci, nullptr, &core->device);
  if (r != VK_SUCCESS) {
    // The handle is undefined after a failure, so it is cleared before the return drops the core.
    core->device = VK_NULL_HANDLE;
    return base::Err{"vkCreateDevice failed (VkResult " + std::to_string(static_cast<int>(r)) + ")"};
  }
  // Index 0 is the only valid one, since a single queue was requested above.
  vkGetDeviceQueue(core->device, core->family, 0, &core->queue);
  vkGetPhysicalDeviceMemoryProperties(impl->physical, &core->memory);
  VkCommandPoolCreateInfo pi{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
  // The reset flag allows command buffers to be reset one by one instead of the whole pool at
  // once; the transient flag tells the driver they are short-lived.
  pi.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT | VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
  pi.queueFamilyIndex = core->family;
  vkCreateCommandPool(core->device, &pi, nullptr, &core->pool);
  core->name(VK_OBJECT_TYPE_DEVICE, reinterpret_cast<uint64_t>(core->device), desc.label);
  // The handles' pointer is the core's, owned through `DeviceHandles`.
  auto handles = std::make_shared<detail::DeviceHandles>(detail::DeviceHandles{core});
  // The aliasing constructor: the pointer leads to the core, but the count is that of
  // DeviceHandles. Device and Queue share it, so DeviceHandles is destroyed when the last of their
  // copies goes, even if something else still holds the core directly. Passing `core` itself would
  // lose that signal.
  std::shared_ptr<detail::DeviceCore> handle(handles, core.get());
  return std::pair{Device{handle}, Queue{handle}};
}

}  // namespace gpu
