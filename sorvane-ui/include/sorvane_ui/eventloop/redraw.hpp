#pragma once
// One frame of the primary window: the fast path that presents the retained
// scene again, or the full path from the application's view to a present.
// Each numbered step of the full path is one function, in order.

#include <optional>
#include <utility>

#include <fmt/format.h>

#include "sorvane_raster/huella.hpp"
#include "sorvane_ui/eventloop/estado.hpp"
#include "sorvane_ui/eventloop/fallo.hpp"
#include "sorvane_ui/eventloop/seams.hpp"
#include "sorvane_ui/eventloop/switches.hpp"
#include "sorvane_ui/eventloop/timing.hpp"
#include "sorvane_ui/eventloop/vigia.hpp"

namespace sorvane_ui::eventloop::redraw {

inline constexpr std::uint32_t kAcquiresAntesDeRehacer = 8;
inline constexpr std::uint32_t kAcquiresConAviso = 3;

template <App A>
bool fast_path_posible(const RuntimeState<A>& s) {
  if (!s.render_cache) return false;
  if (s.drag || s.gesture) return false;
  if (!s.last_frame) return false;
  const LastFrame& lf = *s.last_frame;
  if (lf.animating || lf.ripples || lf.overlay_view || lf.gpu_work) return false;
  const FrameSize size = s.gpu->configured_size();
  return size.width == lf.width && size.height == lf.height;
}

template <App A>
void despues_del_present(RuntimeState<A>& s) {
  if (!modo_vsync_activo()) return;
  if (!s.model) fallo_invariante("model");
  if (app_frames_continuos<A>(*s.model)) s.window.request_redraw();
}

template <App A>
void presentar(RuntimeState<A>& s) {
  timing_primer_present();
  notificar_present(s.window);
  s.gpu->present();
}

// True when the frame ended on the fast path; false sends it down the full
// path.
template <App A>
bool fast_path(RuntimeState<A>& s) {
  s.scene_fingerprint.reset();
  perf::RETENIDOS.fetch_add(1, std::memory_order_relaxed);
  auto frame = s.gpu->acquire();
  if (!frame) {
    if (frame.error().code == SurfaceErrc::DeviceLost) {
      s.rebuild_pending = true;
      return true;
    }
    return false;
  }
  if (!s.gpu->render(s.retained_scene)) return false;
  presentar(s);
  despues_del_present(s);
  return true;
}

// Step 3: the acquire and its failure table. No value: the frame ends.
template <App A>
std::optional<FrameSize> adquirir(RuntimeState<A>& s) {
  auto frame = s.gpu->acquire();
  if (frame) {
    s.acquire_failures = 0;
    return *frame;
  }
  const SurfaceFailure& e = frame.error();
  if (e.code == SurfaceErrc::Occluded) {
    perf::OCLUIDOS.fetch_add(1, std::memory_order_relaxed);
    return std::nullopt;
  }
  if (e.code == SurfaceErrc::DeviceLost) {
    s.rebuild_pending = true;
    return std::nullopt;
  }
  s.acquire_failures += 1;
  if (s.acquire_failures >= kAcquiresAntesDeRehacer) {
    aviso_error(fmt::format("sorvane-ui: {} acquire fallidos seguidos (último: {}) → rehago el "
                            "stack GPU",
                            kAcquiresAntesDeRehacer, debug_form(e)));
    s.acquire_failures = 0;
    s.rebuild_pending = true;
    return std::nullopt;
  }
  if (s.acquire_failures <= kAcquiresConAviso)
    aviso_error(fmt::format("sorvane-ui: acquire falló ({}), salteo el frame ({}/{})",
                            debug_form(e), s.acquire_failures, kAcquiresAntesDeRehacer));
  s.window.request_redraw();
  return std::nullopt;
}

// Step 26: the fingerprint, kept with the frame size.
template <App A>
void huella(RuntimeState<A>& s, FrameSize size) {
  const std::optional<std::uint64_t> h = sorvane_raster::huella::huella_escena(s.retained_scene);
  if (skip_habilitado() && h && s.scene_fingerprint &&
      *s.scene_fingerprint == HuellaFrame{*h, size.width, size.height}) {
    if (!s.model) fallo_invariante("model");
    // The application may decline to skip; this runtime renders either way
    // and only asks, so a skip never hides a changed frame.
    (void)app_saltar_frame<A>(*s.model);
  }
  if (h)
    s.scene_fingerprint = HuellaFrame{*h, size.width, size.height};
  else
    s.scene_fingerprint.reset();
}

template <App A>
void render(RuntimeState<A>& s) {
  auto r = s.gpu->render(s.retained_scene);
  if (!r) {
    aviso_error(fmt::format("render error: {}", r.error()));
    s.scene_fingerprint.reset();
  }
}

template <App A>
void full_path(RuntimeState<A>& s, Handle<typename A::Msg>& handle, shell::Instant ahora) {
  using View = ViewOf<A>;
  if (!s.model) fallo_invariante("model");
  const std::optional<FrameSize> frame = adquirir(s);
  if (!frame) return;
  const auto w = static_cast<float>(frame->width);
  const auto h = static_cast<float>(frame->height);

  if (!s.model) fallo_invariante("model");
  View view = vigia::aplicar_view<A>(*s.model);
  if (!s.model) fallo_invariante("model");
  std::optional<View> overlay = vigia::aplicar_view_overlay<A>(*s.model);

  // A full frame taken while the render cache is still present (a drag, a
  // resize, animations, GPU work) recycles the cache's own nodes and layout.
  s.invalidar_render();
  s.retained_scene.reset();
  ContextoPintado ctx{s.retained_scene,
                      w,
                      h,
                      ahora,
                      static_cast<float>(s.cursor_x),
                      static_cast<float>(s.cursor_y),
                      s.drag && s.drag->payload.has_value()};
  auto pintado = s.composicion.pintar(std::move(view), std::move(overlay), ctx);

  huella(s, *frame);
  render(s);
  const bool gpu_work = s.gpu->post_process();
  presentar(s);
  seams::perf_submit();
  despues_del_present(s);

  if (pintado.ripples || pintado.animating) s.window.request_redraw();
  s.last_frame = LastFrame{frame->width, frame->height, pintado.animating,
                           pintado.ripples,  pintado.overlay_view, gpu_work};
  s.render_cache = RenderCache<typename RuntimeState<A>::Retenido>{
      pintado.drop_target, pintado.overlay_view, std::move(pintado.retenido)};
  seams::push_a11y_tree(s);
  if (s.pending_wheel) {
    const auto [dx, dy] = *s.pending_wheel;
    s.pending_wheel.reset();
    seams::process_wheel(s, handle, dx, dy);
  }
}

template <App A>
void handle_redraw(RuntimeState<A>& s, Handle<typename A::Msg>& handle, shell::Instant ahora) {
  // While a rebuild is pending the surface may already have given up its GPU
  // surface; the rebuild that follows this redraw comes first.
  if (s.rebuild_pending) return;
  if (fast_path_posible(s) && fast_path(s)) return;
  full_path(s, handle, ahora);
}

}  // namespace sorvane_ui::eventloop::redraw
