// Command recording and its translation to Vulkan at submit. Layouts and
// barriers are decided here, in submission order, so callers never see them.

#include <string>

#include "core.hpp"

namespace gpu {
namespace detail {

// Marks the list invalid before the error is raised, and nothing here makes it valid again, so one
// bad call condemns the whole recording and take_lists refuses it later. With the label "blit" the
// text starts "In CommandEncoder 'blit': ".
void EncoderImpl::fail(std::string message) {
  list->valid = false;
  if (core) core->raise(ErrorFilter::Validation, "In CommandEncoder" + (label.empty() ? "" : " '" + label + "'") +
                                                     ": " + message);
}

// The pointer leads into list->cmds and dies when another command is pushed there. ready() turns
// copies away while a pass is open, which keeps a recorded open pass at the back.
CmdRenderPass* EncoderImpl::pass() {
  if (!in_pass || list->cmds.empty()) return nullptr;
  return std::get_if<CmdRenderPass>(&list->cmds.back());
}

namespace {

// Conservative but simple: every use waits for every earlier write.
void barrier(VkCommandBuffer cb) {
  VkMemoryBarrier mb{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
  // Only writes are named as the source. A write that follows a read needs just the execution
  // order, which the stage masks already give.
  mb.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  mb.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 1, &mb, 0,
                       nullptr, 0, nullptr);
}

void transition(VkCommandBuffer cb, TextureImpl& t, VkImageLayout to) {
  VkImageMemoryBarrier ib{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
  ib.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
  ib.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
  // The layout is tracked on the CPU while commands are translated, so it is right only if command
  // buffers reach the queue in the order they were recorded. Translating a list early, or out of
  // turn, would name a stale old layout.
  ib.oldLayout = t.layout;
  ib.newLayout = to;
  ib.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  ib.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
  ib.image = t.image;
  // Covers mip level 0 and array layer 0 alone, in step with the single layout kept for each
  // texture.
  ib.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
  vkCmdPipelineBarrier(cb, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
                       nullptr, 1, &ib);
  t.layout = to;
}

// Row length and rows are counted in texels, not bytes. A 0 in either makes Vulkan take the rows
// as tightly packed to the size of the copied area.
VkBufferImageCopy region(uint64_t offset, uint32_t row_texels, uint32_t rows, uint32_t x, uint32_t y, Extent size) {
  VkBufferImageCopy r{};
  r.bufferOffset = offset;
  r.bufferRowLength = row_texels;
  r.bufferImageHeight = rows;
  r.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
  r.imageOffset = {static_cast<int32_t>(x), static_cast<int32_t>(y), 0};
  r.imageExtent = {size.width, size.height, 1};
  return r;
}

// The op holds its target weakly: if the texture or buffer has gone, or is no longer valid, by the
// time of the submission, the work is skipped without an error.
void apply_pending(VkCommandBuffer cb, PendingOp& op) {
  auto tex = op.texture.lock();
  auto buf = op.buffer.lock();
  switch (op.kind) {
    case PendingOp::Kind::Commands: return;  // the submission records their lists
    case PendingOp::Kind::ClearTexture: {
      if (!tex || !tex->valid) return;
      transition(cb, *tex, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
      VkClearColorValue zero{};
      VkImageSubresourceRange range{VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
      vkCmdClearColorImage(cb, tex->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &zero, 1, &range);
      return;
    }
    case PendingOp::Kind::ClearBuffer:
      if (!buf || !buf->valid) return;
      barrier(cb);
      vkCmdFillBuffer(cb, buf->buffer, 0, VK_WHOLE_SIZE, 0);
      return;
    case PendingOp::Kind::WriteBuffer: {
      if (!buf || !buf->valid) return;
      barrier(cb);
      VkBufferCopy c{op.staging_offset, op.offset, op.size};
      vkCmdCopyBuffer(cb, op.staging, buf->buffer, 1, &c);
      return;
    }
    case PendingOp::Kind::WriteTexture: {
      if (!tex || !tex->valid) return;
      // The write moves from the waiting count to the recorded count, the same step that record()
      // takes for staged commands.
      --tex->staged;
      ++tex->writes;
      transition(cb, *tex, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
      // The two zeros say that the staged rows lie tightly packed, unlike the copies from a
      // caller's buffer, which carry their own row pitch.
      VkBufferImageCopy r = region(op.staging_offset, 0, 0, op.x, op.y, op.extent);
      vkCmdCopyBufferToImage(cb, op.staging, tex->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &r);
      return;
    }
  }
}

// Turns a row pitch from bytes to texels, as Vulkan wants it: 512 bytes at 4 bytes a texel give
// 128. The encoder accepts only multiples of 256, so the division leaves no remainder for texels
// of 1, 4 or 8 bytes.
uint32_t row_texels(const ImageDataLayout& l, TextureFormat f) { return l.bytes_per_row / bytes_per_texel(f); }

void record_pass(VkCommandBuffer cb, CmdRenderPass& p) {
  TextureImpl& target = *p.target->texture;
  // Vulkan allows no layout change of these images once rendering has begun, so the pass is
  // scanned ahead for every group it will bind, and their textures are moved to their layouts
  // before vkCmdBeginRendering.
  for (auto& c : p.cmds) {
    if (auto* g = std::get_if<PassSetBindGroup>(&c)) {
      for (auto& v : g->group->sampled) transition(cb, *v->texture, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
      for (auto& v : g->group->storage) transition(cb, *v->texture, VK_IMAGE_LAYOUT_GENERAL);
    }
  }
  // The transitions deal only with images; this one makes earlier writes to the buffers in the
  // bind groups visible to the pass.
  barrier(cb);
  transition(cb, target, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);

  VkRenderingAttachmentInfo att{VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO};
  att.imageView = p.target->view;
  att.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
  att.loadOp = p.load == LoadOp::Clear ? VK_ATTACHMENT_LOAD_OP_CLEAR : VK_ATTACHMENT_LOAD_OP_LOAD;
  att.storeOp = p.store == StoreOp::Store ? VK_ATTACHMENT_STORE_OP_STORE : VK_ATTACHMENT_STORE_OP_DONT_CARE;
  att.clearValue.color.float32[0] = static_cast<float>(p.clear.r);
  att.clearValue.color.float32[1] = static_cast<float>(p.clear.g);
  att.clearValue.color.float32[2] = static_cast<float>(p.clear.b);
  att.clearValue.color.float32[3] = static_cast<float>(p.clear.a);
  VkRenderingInfo ri{VK_STRUCTURE_TYPE_RENDERING_INFO};
  ri.renderArea = {{0, 0}, {target.extent.width, target.extent.height}};
  ri.layerCount = 1;
  ri.colorAttachmentCount = 1;
  ri.pColorAttachments = &att;
  vkCmdBeginRendering(cb, &ri);

  // y up in clip space: a viewport of negative height, as WebGPU expects.
  VkViewport vp{0.0f, static_cast<float>(target.extent.height), static_cast<float>(target.extent.width),
                -static_cast<float>(target.extent.height), 0.0f, 1.0f};
  // For a target 100 high the viewport starts at y = 100 with height -100, so clip y = 1 lands on
  // row 0 at the top and y = -1 on the bottom edge.
  vkCmdSetViewport(cb, 0, 1, &vp);
  VkRect2D scissor{{0, 0}, {target.extent.width, target.extent.height}};
  // Starts with the whole target, so a pass that sets no scissor draws everywhere. A later
  // PassScissor replaces the rectangle until the end of the pass.
  vkCmdSetScissor(cb, 0, 1, &scissor);

  RenderPipelineImpl* pipe = nullptr;
  // Groups are only remembered here and bound at the draw, because vkCmdBindDescriptorSets needs a
  // pipeline layout and callers may set a group before the pipeline. Setting index 2 first grows
  // the vector to 3 and leaves 0 and 1 null, which the draw passes over.
  std::vector<BindGroupImpl*> groups;
  for (auto& c : p.cmds) {
    if (auto* sp = std::get_if<PassSetPipeline>(&c)) {
      pipe = sp->pipeline.get();
      vkCmdBindPipeline(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe->pipeline);
    } else if (auto* g = std::get_if<PassSetBindGroup>(&c)) {
      if (groups.size() <= g->index) groups.resize(g->index + 1, nullptr);
      groups[g->index] = g->group.get();
    } else if (auto* s = std::get_if<PassScissor>(&c)) {
      VkRect2D r{{static_cast<int32_t>(s->x), static_cast<int32_t>(s->y)}, {s->w, s->h}};
      vkCmdSetScissor(cb, 0, 1, &r);
    } else if (auto* d = std::get_if<PassDraw>(&c)) {
      // Binding again at each draw keeps the sets right after a change of pipeline, whose layout
      // may differ. `pipe` is not null here: RenderPass::draw refuses a draw before a pipeline,
      // and a list with that error is not submitted.
      for (uint32_t i = 0; i < groups.size(); ++i) {
        if (groups[i])
          vkCmdBindDescriptorSets(cb, VK_PIPELINE_BIND_POINT_GRAPHICS, pipe->layout->layout, i, 1, &groups[i]->set, 0,
                                  nullptr);
      }
      vkCmdDraw(cb, d->vertices, d->instances, d->first_vertex, d->first_instance);
    }
  }
  vkCmdEndRendering(cb);
}

// Calls f(texture) for every write of `cmd` into a texture: copies into
// it, a render pass onto it, a binding of it for storage in a pass.
template <typename F>
void for_each_write(const Cmd& cmd, F&& f) {
  // Staging, recording, unstaging and writes_into all count through this one function, so their
  // totals agree. A new command that writes a texture must be added here, or those counts will
  // miss it.
  if (auto* c3 = std::get_if<CmdCopyBufferToTexture>(&cmd)) {
    f(*c3->tex);
  } else if (auto* c4 = std::get_if<CmdCopyTextureToTexture>(&cmd)) {
    f(*c4->dst);
  } else if (auto* p = std::get_if<CmdRenderPass>(&cmd)) {
    f(*p->target->texture);
    // A storage binding counts as a write each time its group is set, whether or not the shader
    // writes to it. Setting the same group twice therefore counts twice.
    for (const auto& c : p->cmds)
      if (auto* g = std::get_if<PassSetBindGroup>(&c))
        for (const auto& v : g->group->storage) f(*v->texture);
  }
}

// `staged`: the command waited in the staged work, where its writes were
// counted as waiting.
void record(VkCommandBuffer cb, Cmd& cmd, bool staged) {
  for_each_write(cmd, [staged](TextureImpl& t) {
    ++t.writes;
    // The bool acts as 1 or 0: a staged command gives back the one that submit_later added for
    // this write, and a directly submitted one, which was never added, leaves the count alone.
    t.staged -= staged;
  });
  if (auto* c = std::get_if<CmdCopyBufferToBuffer>(&cmd)) {
    // Buffers have no layout and so no transition to wait on; this barrier alone orders the copy
    // after earlier writes to either buffer.
    barrier(cb);
    VkBufferCopy r{c->src_offset, c->dst_offset, c->size};
    vkCmdCopyBuffer(cb, c->src->buffer, c->dst->buffer, 1, &r);
  } else if (auto* c2 = std::get_if<CmdCopyTextureToBuffer>(&cmd)) {
    barrier(cb);
    transition(cb, *c2->tex, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    VkBufferImageCopy r = region(c2->layout.offset, row_texels(c2->layout, c2->tex->format), c2->layout.rows_per_image,
                                 c2->x, c2->y, c2->size);
    vkCmdCopyImageToBuffer(cb, c2->tex->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, c2->buf->buffer, 1, &r);
  } else if (auto* c3 = std::get_if<CmdCopyBufferToTexture>(&cmd)) {
    barrier(cb);
    transition(cb, *c3->tex, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkBufferImageCopy r = region(c3->layout.offset, row_texels(c3->layout, c3->tex->format), c3->layout.rows_per_image,
                                 c3->x, c3->y, c3->size);
    vkCmdCopyBufferToImage(cb, c3->buf->buffer, c3->tex->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &r);
  } else if (auto* c4 = std::get_if<CmdCopyTextureToTexture>(&cmd)) {
    // Both ends are images, and each transition also waits for earlier writes to its image, so no
    // memory barrier is needed as in the buffer copies.
    transition(cb, *c4->src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    transition(cb, *c4->dst, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    VkImageCopy r{};
    r.srcSubresource = r.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    r.srcOffset = {static_cast<int32_t>(c4->sx), static_cast<int32_t>(c4->sy), 0};
    r.dstOffset = {static_cast<int32_t>(c4->dx), static_cast<int32_t>(c4->dy), 0};
    r.extent = {c4->size.width, c4->size.height, 1};
    vkCmdCopyImage(cb, c4->src->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, c4->dst->image,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &r);
  } else if (auto* p = std::get_if<CmdRenderPass>(&cmd)) {
    record_pass(cb, *p);
  }
}

}  // namespace

// Takes back what submit_later added for a list that will not be recorded. Unlike record(), it
// leaves `writes` alone, since nothing was written.
void unstage_writes(const CommandList& list) {
  for (const auto& c : list.cmds) for_each_write(c, [](TextureImpl& t) { --t.staged; });
}

// Puts the pending work, the given lists and then `tail` into one command buffer and sends it with
// one fence. Pending work goes first because it was queued earlier, and the lists may read what it
// writes.
void DeviceCore::submit(std::span<const std::shared_ptr<CommandList>> lists, VkSemaphore signal,
                        const std::function<void(VkCommandBuffer)>& tail) {
  if (device == VK_NULL_HANDLE) return;
  if (lost) {
    // Nothing more reaches a lost device.
    drop_pending();
    return;
  }
  VkCommandBuffer cb = VK_NULL_HANDLE;
  if (!spare_commands.empty()) {
    // Begun again below, which resets it (the pool allows that).
    cb = spare_commands.back();
    spare_commands.pop_back();
  } else {
    VkCommandBufferAllocateInfo ai{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
    ai.commandPool = pool;
    ai.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    ai.commandBufferCount = 1;
    if (!check(vkAllocateCommandBuffers(device, &ai, &cb), "vkAllocateCommandBuffers")) return;
  }
  VkCommandBufferBeginInfo bi{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
  // Each command buffer is recorded afresh for one submission, even when it comes from the spares.
  bi.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
  vkBeginCommandBuffer(cb, &bi);

  std::vector<PendingOp> ops = std::move(pending);
  pending.clear();
  // Every list recorded here is kept until this submission is done.
  std::vector<std::shared_ptr<CommandList>> kept;
  for (auto& op : ops) {
    if (op.kind == PendingOp::Kind::Commands) {
      for (auto& c : op.commands->cmds) record(cb, c, true);
      // From here CommandBuffer::waiting() is false: the list is part of a submission and no
      // longer of the staged work.
      op.commands->waiting = false;
      kept.push_back(std::move(op.commands));
    } else {
      apply_pending(cb, op);
    }
  }
  for (const auto& l : lists) {
    for (auto& c : l->cmds) record(cb, c, false);
    kept.push_back(l);
  }
  // Whatever the caller adds sees the results of all the lists, and still comes before the closing
  // barrier.
  if (tail) tail(cb);
  barrier(cb);
  vkEndCommandBuffer(cb);

  VkFence fence = VK_NULL_HANDLE;
  if (!spare_fences.empty()) {
    // vkQueueSubmit demands an unsignalled fence, so a fence must be reset before it is put among
    // the spares.
    fence = spare_fences.back();
    spare_fences.pop_back();
  } else {
    VkFenceCreateInfo fi{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
    vkCreateFence(device, &fi, nullptr, &fence);
  }
  // Vulkan reads one stage mask for each waited semaphore, so both arrays must have the same
  // length. Waiting at all stages holds back the whole command buffer.
  std::vector<VkPipelineStageFlags> stages(waits.size(), VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
  VkSubmitInfo si{VK_STRUCTURE_TYPE_SUBMIT_INFO};
  si.waitSemaphoreCount = static_cast<uint32_t>(waits.size());
  si.pWaitSemaphores = waits.data();
  si.pWaitDstStageMask = stages.data();
  si.commandBufferCount = 1;
  si.pCommandBuffers = &cb;
  si.signalSemaphoreCount = signal ? 1 : 0;
  si.pSignalSemaphores = &signal;
  VkResult r = vkQueueSubmit(queue, 1, &si, fence);
  // The serial goes up before it is stored, so the in-flight entry and the garbage below carry the
  // number of this very submission.
  ++issued;
  // Takes over the kept lists. Their commands share ownership of the pipelines, groups, textures
  // and buffers they name, so a caller may drop its handles while the GPU still works.
  inflight.push_back({issued, fence, cb, std::move(kept)});
  // Waited semaphores are spare again once this submission is done (the
  // staging ring frees its spans by the same serial).
  std::vector<VkSemaphore> waited = std::move(waits);
  waits.clear();
  if (!waited.empty())
    garbage.push_back({issued, [this, waited](VkDevice) {
                         spare_semaphores.insert(spare_semaphores.end(), waited.begin(), waited.end());
                       }});
  if (!check(r, "vkQueueSubmit")) return;
  collect(false);
}

}  // namespace detail

bool CommandBuffer::valid() const { return impl && impl->valid; }
// True from submit_later until the next submission records the list; a buffer given straight to
// Queue::submit is never waiting.
bool CommandBuffer::waiting() const { return impl && impl->waiting; }

// Says how far recording this buffer will raise the texture's `writes`: one copy into it and one
// render pass onto it give 2. An empty buffer handle or texture gives 0.
uint64_t CommandBuffer::writes_into(const Texture& texture) const {
  uint64_t n = 0;
  if (!impl || !texture.impl) return n;
  for (const auto& c : impl->cmds)
    detail::for_each_write(c, [&](const detail::TextureImpl& t) { n += &t == texture.impl.get(); });
  return n;
}
bool CommandEncoder::valid() const { return impl && impl->list->valid; }

CommandEncoder Device::create_command_encoder(const std::string& label) const {
  CommandEncoder out{std::make_shared<detail::EncoderImpl>()};
  out.impl->core = detail::core_of(core);
  out.impl->label = label;
  // An invalid device still yields an encoder that can be called, but its list is invalid from the
  // start, so nothing recorded in it can be submitted.
  if (!valid()) out.impl->list->valid = false;
  return out;
}

namespace {
// The gate in front of each copy and each new pass. A null encoder is refused silently, as there
// is no object to report through; the other two cases also spoil the list.
bool ready(detail::EncoderImpl* e, const char* op) {
  if (!e) return false;
  if (e->finished) return e->fail(std::string(op) + " after finish"), false;
  if (e->in_pass) return e->fail(std::string(op) + " while a render pass is open"), false;
  return true;
}
// The sums are made in 64 bits so they cannot wrap. With x = 4294967295 and width 1, a 32-bit sum
// would be 0 and pass; here it is 4294967296 and fails.
bool copy_fits(const detail::TextureImpl& t, uint32_t x, uint32_t y, Extent s) {
  return uint64_t{x} + s.width <= t.extent.width && uint64_t{y} + s.height <= t.extent.height;
}
}  // namespace

RenderPass CommandEncoder::begin_render_pass(const RenderPassDescriptor& desc) {
  RenderPass pass;
  if (!ready(impl.get(), "begin_render_pass")) return pass;
  // The pass takes hold of the encoder before the view is checked, so even a refused pass keeps
  // the encoder closed to copies until it is ended or destroyed.
  pass.encoder = impl;
  impl->in_pass = true;
  // A pipeline does not carry over from one pass to the next; each must set its own before
  // drawing.
  impl->pass_has_pipeline = false;
  const auto& view = desc.color.view;
  if (!view.valid() || !view.impl->texture->valid) {
    impl->fail("render pass '" + desc.label + "' on an invalid view");
    impl->pass_target.reset();
    return pass;
  }
  auto tex = view.impl->texture;
  if (!(tex->usage & TextureUsage::RenderAttachment)) {
    impl->fail("render pass '" + desc.label + "': the view's texture lacks RenderAttachment usage");
    return pass;
  }
  impl->pass_target = tex;
  impl->pass_extent = tex->extent;
  impl->list->cmds.push_back(
      detail::CmdRenderPass{view.impl, desc.color.load, desc.color.clear_value, desc.color.store, {}});
  return pass;
}

void CommandEncoder::copy_buffer_to_buffer(const Buffer& src, uint64_t so, const Buffer& dst, uint64_t dof,
                                           uint64_t size) {
  if (!ready(impl.get(), "copy_buffer_to_buffer")) return;
  if (!src.valid() || !dst.valid()) return impl->fail("copy_buffer_to_buffer with an invalid buffer");
  if (!(src.usage() & BufferUsage::CopySrc) || !(dst.usage() & BufferUsage::CopyDst))
    return impl->fail("copy_buffer_to_buffer needs CopySrc and CopyDst usages");
  if (so + size > src.size() || dof + size > dst.size() || size % 4 != 0)
    return impl->fail("copy_buffer_to_buffer out of range");
  // Vulkan forbids a copy region of size 0, so an empty copy succeeds without a command. It comes
  // after the checks, so bad arguments are still reported.
  if (size == 0) return;
  impl->list->cmds.push_back(detail::CmdCopyBufferToBuffer{src.impl, dst.impl, so, dof, size});
}

void CommandEncoder::copy_texture_to_buffer(const ImageCopyTexture& src, const ImageCopyBuffer& dst, Extent size) {
  if (!ready(impl.get(), "copy_texture_to_buffer")) return;
  if (!src.texture.valid() || !dst.buffer.valid()) return impl->fail("copy_texture_to_buffer with an invalid object");
  auto& t = *src.texture.impl;
  if (!(t.usage & TextureUsage::CopySrc) || !(dst.buffer.usage() & BufferUsage::CopyDst))
    return impl->fail("copy_texture_to_buffer needs CopySrc and CopyDst usages");
  if (!copy_fits(t, src.x, src.y, size)) return impl->fail("copy_texture_to_buffer outside the texture");
  const uint32_t bpt = bytes_per_texel(t.format);
  const auto& l = dst.layout;
  // A row of 100 texels at 4 bytes takes 400 bytes, so the smallest pitch accepted is 512.
  if (l.bytes_per_row % 256 != 0 || l.bytes_per_row < size.width * bpt)
    return impl->fail("copy_texture_to_buffer: bytes_per_row must be a multiple of 256 covering a row");
  uint32_t rows = l.rows_per_image ? l.rows_per_image : size.height;
  if (size.height && l.offset + uint64_t{l.bytes_per_row} * (rows - 1) + uint64_t{size.width} * bpt > dst.buffer.size())
    return impl->fail("copy_texture_to_buffer past the end of the buffer");
  // An empty area leaves no command, since Vulkan wants extents above 0, but only after usage and
  // range were checked.
  if (size.width == 0 || size.height == 0) return;
  impl->list->cmds.push_back(detail::CmdCopyTextureToBuffer{src.texture.impl, src.x, src.y, dst.buffer.impl, l, size});
}

void CommandEncoder::copy_buffer_to_texture(const ImageCopyBuffer& src, const ImageCopyTexture& dst, Extent size) {
  if (!ready(impl.get(), "copy_buffer_to_texture")) return;
  if (!dst.texture.valid() || !src.buffer.valid()) return impl->fail("copy_buffer_to_texture with an invalid object");
  auto& t = *dst.texture.impl;
  if (!(t.usage & TextureUsage::CopyDst) || !(src.buffer.usage() & BufferUsage::CopySrc))
    return impl->fail("copy_buffer_to_texture needs CopySrc and CopyDst usages");
  if (!copy_fits(t, dst.x, dst.y, size)) return impl->fail("copy_buffer_to_texture outside the texture");
  const uint32_t bpt = bytes_per_texel(t.format);
  const auto& l = src.layout;
  if (l.bytes_per_row % 256 != 0 || l.bytes_per_row < size.width * bpt)
    return impl->fail("copy_buffer_to_texture: bytes_per_row must be a multiple of 256 covering a row");
  uint32_t rows = l.rows_per_image ? l.rows_per_image : size.height;
  if (size.height && l.offset + uint64_t{l.bytes_per_row} * (rows - 1) + uint64_t{size.width} * bpt > src.buffer.size())
    return impl->fail("copy_buffer_to_texture past the end of the buffer");
  if (size.width == 0 || size.height == 0) return;
  impl->list->cmds.push_back(detail::CmdCopyBufferToTexture{src.buffer.impl, l, dst.texture.impl, dst.x, dst.y, size});
}

void CommandEncoder::copy_texture_to_texture(const ImageCopyTexture& src, const ImageCopyTexture& dst, Extent size) {
  if (!ready(impl.get(), "copy_texture_to_texture")) return;
  if (!src.texture.valid() || !dst.texture.valid()) return impl->fail("copy_texture_to_texture with an invalid texture");
  // An image has one tracked layout, and the copy needs its source and destination in two
  // different ones at once.
  if (src.texture.impl == dst.texture.impl) return impl->fail("copy_texture_to_texture within one texture");
  // The copy moves raw texels and converts nothing: from Rgba8Unorm to Bgra8Unorm, red and blue
  // would change places.
  if (src.texture.format() != dst.texture.format()) return impl->fail("copy_texture_to_texture between formats");
  if (!(src.texture.usage() & TextureUsage::CopySrc) || !(dst.texture.usage() & TextureUsage::CopyDst))
    return impl->fail("copy_texture_to_texture needs CopySrc and CopyDst usages");
  if (!copy_fits(*src.texture.impl, src.x, src.y, size) || !copy_fits(*dst.texture.impl, dst.x, dst.y, size))
    return impl->fail("copy_texture_to_texture outside a texture");
  if (size.width == 0 || size.height == 0) return;
  impl->list->cmds.push_back(
      detail::CmdCopyTextureToTexture{src.texture.impl, src.x, src.y, dst.texture.impl, dst.x, dst.y, size});
}

// The buffer shares the encoder's list and does not copy it. A second finish() hands out the same
// list, so its `submitted` flag covers both handles.
CommandBuffer CommandEncoder::finish() {
  CommandBuffer out;
  if (!impl) return out;
  if (impl->in_pass) impl->fail("finish while a render pass is open");
  impl->finished = true;
  out.impl = impl->list;
  return out;
}

// ---- render pass -----------------------------------------------------------------

RenderPass::RenderPass(RenderPass&& o) noexcept : encoder(std::move(o.encoder)) {}
RenderPass& RenderPass::operator=(RenderPass&& o) noexcept {
  if (this != &o) {
    // Closes the pass this object already holds; otherwise that encoder would stay marked as in a
    // pass and refuse further work.
    end();
    encoder = std::move(o.encoder);
  }
  return *this;
}
// A pass that goes out of scope closes itself, so an explicit end() is needed only when the
// encoder is used again within that scope.
RenderPass::~RenderPass() { end(); }

// Letting go of the encoder makes a second call do nothing, so end() followed by the destructor is
// fine. Recording calls on the pass after this are ignored without an error.
void RenderPass::end() {
  if (!encoder) return;
  encoder->in_pass = false;
  encoder->pass_target.reset();
  encoder.reset();
}

void RenderPass::set_pipeline(const RenderPipeline& pipeline) {
  if (!encoder) return;
  auto* p = encoder->pass();
  if (!pipeline.valid()) return encoder->fail("set_pipeline with an invalid pipeline");
  if (!p) return;
  // A pipeline for dynamic rendering is built for a fixed attachment format, and Vulkan requires
  // the two to match.
  if (pipeline.impl->format != encoder->pass_target->format)
    return encoder->fail("set_pipeline: the pipeline's target format " + std::string(name(pipeline.impl->format)) +
                         " differs from the attachment's " + std::string(name(encoder->pass_target->format)));
  encoder->pass_has_pipeline = true;
  p->cmds.push_back(detail::PassSetPipeline{pipeline.impl});
}

void RenderPass::set_bind_group(uint32_t index, const BindGroup& group) {
  if (!encoder) return;
  auto* p = encoder->pass();
  if (!group.valid()) return encoder->fail("set_bind_group with an invalid bind group");
  if (!p) return;
  if (index >= encoder->core->limits.max_bind_groups) return encoder->fail("set_bind_group index out of range");
  // Sampling and drawing need different layouts, and an image has only one for the length of a
  // pass.
  for (auto& v : group.impl->sampled)
    if (v->texture == encoder->pass_target)
      return encoder->fail("a texture is both the attachment and sampled in one pass");
  p->cmds.push_back(detail::PassSetBindGroup{index, group.impl});
}

void RenderPass::set_scissor_rect(uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
  if (!encoder) return;
  auto* p = encoder->pass();
  if (!p) return;
  const Extent e = encoder->pass_extent;
  if (uint64_t{x} + width > e.width || uint64_t{y} + height > e.height)
    return encoder->fail("set_scissor_rect outside the attachment");
  p->cmds.push_back(detail::PassScissor{x, y, width, height});
}

void RenderPass::draw(uint32_t vertex_count, uint32_t instance_count, uint32_t first_vertex, uint32_t first_instance) {
  if (!encoder) return;
  auto* p = encoder->pass();
  if (!p) return;
  if (!encoder->pass_has_pipeline) return encoder->fail("draw without a pipeline");
  // Every group the pipeline's layout expects must be set.
  std::shared_ptr<detail::RenderPipelineImpl> pipe;
  std::vector<bool> set;
  for (auto& c : p->cmds) {
    if (auto* sp = std::get_if<detail::PassSetPipeline>(&c)) pipe = sp->pipeline;
    if (auto* g = std::get_if<detail::PassSetBindGroup>(&c)) {
      if (set.size() <= g->index) set.resize(g->index + 1, false);
      set[g->index] = true;
    }
  }
  // The scan above replays the pass so far: the latest pipeline counts, and a group stays set once
  // given, in whatever order they came. If the layout has two groups and only index 0 was set, the
  // error names group 1.
  for (size_t i = 0; i < pipe->layout->groups.size(); ++i)
    if (i >= set.size() || !set[i]) return encoder->fail("draw with bind group " + std::to_string(i) + " unset");
  p->cmds.push_back(detail::PassDraw{vertex_count, instance_count, first_vertex, first_instance});
}

std::optional<std::vector<std::shared_ptr<detail::CommandList>>> detail::DeviceCore::take_lists(
    std::span<const CommandBuffer> buffers, const char* where) {
  for (const auto& b : buffers) {
    if (!b.impl || !b.impl->valid) {
      raise(ErrorFilter::Validation, std::string("In ") + where + ": an invalid command buffer");
      return std::nullopt;
    }
    if (b.impl->submitted) {
      raise(ErrorFilter::Validation, std::string("In ") + where + ": a command buffer submitted twice");
      return std::nullopt;
    }
  }
  // Marking starts only after every buffer has passed the checks, so a refused call leaves them
  // all as they were. An empty span gives an empty vector, which is a success, unlike nullopt.
  std::vector<std::shared_ptr<CommandList>> lists;
  for (const auto& b : buffers) {
    b.impl->submitted = true;
    lists.push_back(b.impl);
  }
  return lists;
}

void Queue::submit(std::span<const CommandBuffer> buffers) const {
  if (!core || core->device == VK_NULL_HANDLE) return;
  // A call with no buffers still submits, which is enough to send the pending work. If a buffer is
  // refused, nothing is sent and the pending work stays queued.
  if (auto lists = core->take_lists(buffers, "Queue::submit")) core->submit(*lists);
}

void Queue::submit_later(const CommandBuffer& buffer) const {
  // On a lost device this returns before take_lists, so the buffer is not marked as submitted and
  // no texture counts a waiting write.
  if (!core || core->device == VK_NULL_HANDLE || core->lost) return;
  auto lists = core->take_lists(std::span<const CommandBuffer>(&buffer, 1), "Queue::submit_later");
  if (!lists) return;
  detail::PendingOp op{detail::PendingOp::Kind::Commands};
  lists->front()->waiting = true;
  op.commands = std::move(lists->front());
  // Each write is counted as waiting now and given back by record() or unstage_writes(). The list
  // must not change in between, or the counts would not return to where they began.
  for (const auto& c : op.commands->cmds) detail::for_each_write(c, [](detail::TextureImpl& t) { ++t.staged; });
  // No Vulkan call is made yet: the list keeps its place among the other pending writes and
  // clears, and the next submission records them in that order.
  core->pending.push_back(std::move(op));
}

}  // namespace gpu
