#pragma once
// One frame of the primary window: the fast path that presents the retained
// scene again, or the full path from the application's view to a present.
// Each numbered step of the full path is one function, in order.

#include <concepts>
#include <array>
#include <cstdint>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "sorvane_raster/huella.hpp"
#include "sorvane_ui/eventloop/a11y_rt.hpp"
#include "sorvane_ui/eventloop/estado.hpp"
#include "sorvane_ui/eventloop/fallo.hpp"
#include "sorvane_ui/eventloop/helpers.hpp"
#include "sorvane_ui/eventloop/rueda.hpp"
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
  perf::fin_fast_path();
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

// Step 6: the application's view, its size-dependent builders expanded.
template <App A>
ViewOf<A> construir_vista(RuntimeState<A>& s, FrameSize size) {
  if (!s.model) fallo_invariante("model");
  if constexpr (requires { s.composicion.typesetter(); })
    return helpers::resolve_layout_builders<A>(*s.model, static_cast<float>(size.width),
                                               static_cast<float>(size.height), s.composicion.typesetter());
  else
    return vigia::aplicar_view<A>(*s.model);
}

// Step 9: the application's overlay view, timed like the view.
template <App A>
std::optional<ViewOf<A>> vista_overlay(RuntimeState<A>& s) {
  if (!s.model) fallo_invariante("model");
  return vigia::aplicar_view_overlay<A>(*s.model);
}

// Step 12: what the mount recycles. Without nodes left by an invalidation,
// a render cache still present (a drag, a resize, animations, GPU work)
// hands over its own nodes and layout.
template <App A>
void elegir_reciclado(RuntimeState<A>& s) {
  auto cache = std::move(s.render_cache);
  s.render_cache.reset();
  if (cache && !s.composicion.tiene_reciclado()) s.composicion.reciclar(std::move(cache->retenido));
}

// Step 18's inputs: the cursor, and whether a drag carries a payload.
template <App A>
void objetivos(RuntimeState<A>& s, typename RuntimeState<A>::Cuadro& c) {
  const bool drop_activo = s.drag && s.drag->payload.has_value();
  s.composicion.objetivos(c, static_cast<float>(s.cursor_x), static_cast<float>(s.cursor_y), drop_activo);
}

// Step 22: the selection highlight, above the ghosts and below the ripples.
template <App A>
void resaltar_seleccion(RuntimeState<A>& s, typename RuntimeState<A>::Cuadro& c) {
  if (s.selection) s.composicion.resaltar(c, s.retained_scene, s.selection->key, s.selection->range);
}

// Steps 29-32: backdrop blurs, node effects, GPU paint callbacks and the
// over-layers, recorded into one encoder and submitted only when something
// was recorded; whether something was.
template <App A>
bool trabajo_gpu(RuntimeState<A>& s, typename RuntimeState<A>::Cuadro& c, TrabajoGpu& t,
                 std::optional<perf::Instantes>& m) {
  t = s.composicion.trabajo_gpu(c);
  t.medir = m.has_value();
  const bool grabado = s.gpu->post_process(t);
  if (m) {
    m->t[7] = t.antes_de_enviar;  // T7, taken by the GPU step itself
    m->tomar(8);
  }
  return grabado;
}

// Step 36: the only place where a frame asks for the next one.
template <App A>
void pedir_siguiente(RuntimeState<A>& s, const CuadroBase& c) {
  if (c.ripples || c.animating) s.window.request_redraw();
}

// Steps 37-38: what decides the next frame's path and what it recycles.
template <App A>
void retener(RuntimeState<A>& s, typename RuntimeState<A>::Cuadro&& c, bool gpu_work) {
  s.last_frame = LastFrame{c.ancho, c.alto, c.animating, c.ripples, c.overlay_view, gpu_work};
  const std::optional<std::size_t> drop = c.drop_target;
  s.render_cache = RenderCache<typename RuntimeState<A>::Retenido>{drop, s.composicion.retener(std::move(c))};
}

// Step 40.
template <App A>
void rueda_pendiente(RuntimeState<A>& s, Handle<typename A::Msg>& handle) {
  if (!s.pending_wheel) return;
  const auto [dx, dy] = *s.pending_wheel;
  s.pending_wheel.reset();
  process_wheel(s, handle, dx, dy);
}

// --- the performance report's share of a full frame (only while it is on) ---

// Step 4's report part: the acquire's duration, the view node's size, T1.
template <App A>
void medir_tras_acquire(std::optional<perf::Instantes>& m) {
  if (!m) return;
  perf::set_tam_view(sizeof(ViewOf<A>));
  perf::tras_acquire(m);
}

// Step 11: the view census, once per process, then T2.
template <App A>
void censo(typename RuntimeState<A>::Cuadro& c, std::optional<perf::Instantes>& m) {
  if (!m) return;
  if constexpr (requires { c.view->child_views; }) {
    if (!perf::CENSO_HECHO.exchange(true) && c.view) {
      std::array<std::uint64_t, 2> n{};
      sorvane_compositor::censo_rec(*c.view, n);
      perf::set_censo(n[0], n[1]);
    }
  }
  perf::tomar(m, 2);
}

// What step 12 left for the mount and the layout to recycle.
template <App A>
perf::HechosCuadro reciclo(const RuntimeState<A>& s, const std::optional<perf::Instantes>& m) {
  perf::HechosCuadro h;
  if (!m) return h;
  if constexpr (requires { s.composicion.tiene_layout_reciclado(); }) {
    h.mount_reciclo = s.composicion.tiene_reciclado();
    h.layout_reciclo = s.composicion.tiene_layout_reciclado();
  }
  return h;
}

// Step 20: this frame's boundary suggestions, while the detector exists.
template <App A>
void observar_boundaries(RuntimeState<A>& s, typename RuntimeState<A>::Cuadro& c) {
  if (!s.detector) return;
  if constexpr (requires { c.mounted->view(); }) {
    const auto sugerencias = s.detector->observar(*c.mounted, *c.layout, c.hover, c.drop_target);
    perf::reportar_boundaries(sugerencias);
  }
}

// Step 34: T9, the sample and its submission.
template <App A>
void cerrar_medicion(RuntimeState<A>& s, const typename RuntimeState<A>::Cuadro& c,
                     std::optional<perf::Instantes>& m, perf::HechosCuadro h, const TrabajoGpu& t) {
  if (!m) return;
  if constexpr (requires { c.mounted->size(); }) {
    h.nodes = c.mounted ? c.mounted->size() : 0;
    h.layout_reuso = c.reused;
    h.boundary_hits = s.composicion.repaint_cache().hits();
    h.boundary_misses = s.composicion.repaint_cache().misses();
  }
  perf::TiemposGpu g;
  if (t.resultado_over) {
    g.over_paint_us = static_cast<double>(t.resultado_over->paint_us);
    g.over_tex_us = static_cast<double>(t.resultado_over->tex_us);
    g.over_raster_us = static_cast<double>(t.resultado_over->raster_us);
    g.over_cache_hit = t.resultado_over->reusado;
  }
  perf::cerrar_cuadro(*m, h, g);
}

// `reloj` reads the loop's clock: the frame instant is taken once the view
// is built, so the animations of a frame whose view took long start from
// when its picture was decided.
template <App A, std::invocable Reloj>
void full_path(RuntimeState<A>& s, Handle<typename A::Msg>& handle, const Reloj& reloj) {
  // 1.
  if (!s.model) fallo_invariante("model");
  // 2.
  std::optional<perf::Instantes> m = perf::empezar_cuadro();
  // 3.
  const std::optional<FrameSize> frame = adquirir(s);
  if (!frame) return;
  // 4.
  medir_tras_acquire<A>(m);
  // 5-6.
  auto vista = construir_vista(s, *frame);
  // 7.
  auto c = s.composicion.empezar(std::move(vista), *frame, reloj());
  // 8.
  s.composicion.animar_tamanos(c);
  // 9.
  s.composicion.poner_overlay(c, vista_overlay(s));
  // 10.
  s.composicion.sacar_memos(c);
  // 11.
  censo<A>(c, m);
  // 12.
  elegir_reciclado(s);
  perf::HechosCuadro hechos = reciclo(s, m);
  // 13.
  s.composicion.montar(c);
  perf::tomar(m, 3);
  // 14.
  s.composicion.maquetar(c);
  // 15.
  s.composicion.empalmar_memos(c);
  perf::tomar(m, 4);
  // 17.
  s.composicion.reconciliar(c);
  // 18.
  objetivos(s, c);
  // 19.
  s.retained_scene.reset();
  s.composicion.pintar_nodos(c, s.retained_scene);
  // 20.
  observar_boundaries(s, c);
  // 21.
  s.composicion.fantasmas(c, s.retained_scene);
  // 22.
  resaltar_seleccion(s, c);
  // 23.
  s.composicion.pintar_ripples(c, s.retained_scene);
  // 24.
  s.composicion.pintar_overlay(c, s.retained_scene);
  perf::tomar(m, 5);
  // 26.
  huella(s, *frame);
  // 27.
  render(s);
  if (m) hechos.pixeles_movidos = s.gpu->movio_pixeles();
  perf::tomar(m, 6);
  // 29-32.
  TrabajoGpu trabajo;
  const bool gpu_work = trabajo_gpu(s, c, trabajo, m);
  // 33.
  presentar(s);
  // 34.
  cerrar_medicion(s, c, m, hechos, trabajo);
  // 35.
  despues_del_present(s);
  // 36.
  pedir_siguiente(s, c);
  // 37-38.
  retener(s, std::move(c), gpu_work);
  // 39.
  push_a11y_tree(s);
  // 40.
  rueda_pendiente(s, handle);
}

template <App A, std::invocable Reloj>
void handle_redraw(RuntimeState<A>& s, Handle<typename A::Msg>& handle, const Reloj& reloj) {
  // While a rebuild is pending the surface may already have given up its GPU
  // surface; the rebuild that follows this redraw comes first.
  if (s.rebuild_pending) return;
  if (fast_path_posible(s) && fast_path(s)) return;
  full_path(s, handle, reloj);
}

// A frame whose clock stands still at `ahora`.
template <App A>
void handle_redraw(RuntimeState<A>& s, Handle<typename A::Msg>& handle, shell::Instant ahora) {
  handle_redraw(s, handle, [ahora] { return ahora; });
}

}  // namespace sorvane_ui::eventloop::redraw
