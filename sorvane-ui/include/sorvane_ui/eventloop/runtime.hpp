#pragma once
// Runtime: the event loop's handler. It builds the primary window's state on
// the first resume, drops it on suspend (keeping only the model), applies
// every message on one road, produces frames on redraw requests, rebuilds
// the GPU stack after a device loss, and decides before each sleep when the
// loop should wake next.

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/source_location.hpp"
#include "shell/channel.hpp"
#include "shell/shell.hpp"
#include "sorvane_hal/aviso.hpp"
#include "sorvane_ui/app.hpp"
#include "sorvane_ui/eventloop/a11y_rt.hpp"
#include "sorvane_ui/eventloop/estado.hpp"
#include "sorvane_ui/eventloop/fallo.hpp"
#include "sorvane_ui/eventloop/puntero.hpp"
#include "sorvane_ui/eventloop/gpu.hpp"
#include "sorvane_ui/eventloop/redraw.hpp"
#include "sorvane_ui/eventloop/rueda.hpp"
#include "sorvane_ui/eventloop/secundaria.hpp"
#include "sorvane_ui/eventloop/teclado.hpp"
#include "sorvane_ui/eventloop/timing.hpp"
#include "sorvane_ui/eventloop/vigia.hpp"

namespace sorvane_ui::eventloop {

inline constexpr std::uint32_t kAnchoInicial = 960;
inline constexpr std::uint32_t kAltoInicial = 540;

template <App A>
class Runtime final : public shell::LoopHandler {
 public:
  using Model = typename A::Model;
  using Msg = typename A::Msg;
  using State = RuntimeState<A>;
  using AppType = A;
  // Pointer input needs a mounted tree to hit-test; views that paint
  // themselves have none.
  static constexpr bool kConArbol = requires(const typename State::Retenido& r) {
    r.mounted;
    r.layout;
  };

  Runtime(Handle<Msg> handle, shell::Receiver<UserEvent<Msg>> receiver, GpuProvider& gpu)
      : handle_(std::move(handle)), receiver_(std::move(receiver)), gpu_(gpu) {}

  // --- the loop's callbacks ---

  void resumed(shell::Shell& shell) override {
    if (state_) return;
    primer_resume(shell);
  }

  void suspended(shell::Shell&) override {
    // Their surfaces live on the primary window's GPU stack.
    secondary_.clear();
    if (state_) {
      held_model_.reset();
      held_model_ = std::move(state_->model);
      state_.reset();
    }
    active_touch_.reset();
  }

  void window_event(shell::Shell& shell, shell::WindowId id,
                    const shell::WindowEvent& event) override {
    if (!state_) return;
    if (!(state_->window.id() == id)) {
      evento_de_secundaria(shell, id, event);
      return;
    }
    State& s = *state_;
    // Time outside frames, for the performance report.
    perf::CronoEventos crono(!std::holds_alternative<shell::RedrawRequested>(event));
    if (std::holds_alternative<shell::CloseRequested>(event)) {
      shell.exit();
    } else if (std::holds_alternative<shell::RedrawRequested>(event)) {
      redraw::handle_redraw(s, handle_, [&shell] { return shell.now(); });
      if (state_ && state_->rebuild_pending) rebuild_gpu_after_device_loss();
    } else if (const auto* r = std::get_if<shell::Resized>(&event)) {
      s.gpu->resize(r->width, r->height);
      s.window.request_redraw();
      informar_marco(s);
    } else if (std::holds_alternative<shell::Moved>(event)) {
      informar_marco(s);
    } else if (std::holds_alternative<shell::ScaleFactorChanged>(event)) {
      // On another monitor the same size may need another picture.
      s.window.request_redraw();
    } else if (const auto* m = std::get_if<shell::ModifiersChanged>(&event)) {
      s.modifiers = sorvane_entrada::desde_shell(m->modifiers);
    } else if (const auto* k = std::get_if<shell::KeyboardInput>(&event)) {
      teclado::handle_keyboard_input(s, *this, k->key, shell.now());
    } else if (const auto* w = std::get_if<shell::MouseWheel>(&event)) {
      evento_rueda(s, handle_, *w);
    } else if (const auto* d = std::get_if<shell::DroppedFile>(&event)) {
      archivo_soltado(d->path);
    } else if (const auto* f = std::get_if<shell::Focused>(&event)) {
      if (s.a11y.puerto) s.a11y.puerto->foco_de_ventana(f->focused);
      if (!f->focused) {
        teclado::handle_focus_lost(s);
        if constexpr (kConArbol) puntero::handle_focus_lost(s, *this);
      }
    } else if (const auto* p = std::get_if<shell::PointerMoved>(&event)) {
      if constexpr (kConArbol) {
        puntero::handle_pointer_move(s, *this, p->x, p->y, shell.now());
      } else {
        s.cursor_x = p->x;
        s.cursor_y = p->y;
      }
    } else {
      if constexpr (kConArbol) puntero_evento(s, event, shell.now());
    }
  }

  void woken(shell::Shell& shell) override {
    receiver_.drain([&](UserEvent<Msg>&& e) {
      perf::CronoEventos crono;
      evento_de_usuario(shell, std::move(e));
    });
  }

  void about_to_wait(shell::Shell& shell) override {
    if (!state_) return;
    perf::CronoEventos crono;
    State& s = *state_;
    const shell::Instant ahora = shell.now();
    const bool otra_pasada = teclado::paso_repeticion(s, *this, ahora);
    if (state_) puntero::disparar_long_press(*state_, *this, ahora);
    if (state_) puntero::entregar_click_pendiente(*state_, *this, ahora);
    if (!state_) return;
    shell.set_control_flow(otra_pasada ? shell::ControlFlow::poll() : flujo_de_espera(*state_));
  }

  // --- the one road of a message ---

  void aplicar_mensaje(Msg msg, base::SourceLocation site = base::SourceLocation::current()) {
    if (!state_) return;  // no window: dropped
    entregar_sin_invalidar(std::move(msg), site);
    state_->invalidar_render();
    state_->window.request_redraw();
  }

  // The same road without invalidating the retained frame or asking for a
  // redraw: drag steps (a drag frame is always produced in full) and drops.
  void entregar_sin_invalidar(Msg msg,
                              base::SourceLocation site = base::SourceLocation::current()) {
    if (!state_) return;
    actualizar_modelo(*state_, handle_, std::move(msg), site);
  }
  void entregar(Msg msg, base::SourceLocation site = base::SourceLocation::current()) {
    aplicar_mensaje(std::move(msg), site);
  }

  // The application's key hook; its message takes the one road.
  void on_key(const sorvane_entrada::KeyEvent& e) {
    if (!state_) return;
    if (!state_->model) fallo_invariante("model");
    if (auto msg = app_on_key<A>(*state_->model, e)) aplicar_mensaje(std::move(*msg));
  }

  void copy_to_clipboard(std::string_view text) {
    if (state_) (void)state_->window.set_clipboard_text(text);
  }

  // The hit cache of a press with no retained frame: the view at the
  // surface's size, mounted and laid out but not painted; the next frame is
  // produced in full.
  void construir_hit_cache() {
    if constexpr (kConArbol) {
      if (!state_) return;
      State& s = *state_;
      const FrameSize size = s.gpu->configured_size();
      auto c = s.composicion.empezar(redraw::construir_vista(s, size), size, shell::Clock::now());
      s.composicion.montar(c);
      s.composicion.maquetar(c);
      s.render_cache = RenderCache<typename State::Retenido>{std::nullopt, s.composicion.retener(std::move(c))};
      s.last_frame.reset();
    }
  }
  auto arbol_temporal() {
    State& s = *state_;
    const FrameSize size = s.gpu->configured_size();
    return s.composicion.montar_temporal(redraw::construir_vista(s, size), size);
  }

  void rebuild_gpu_after_device_loss() {
    if (!state_) return;
    State& s = *state_;
    s.rebuild_pending = false;
    s.gpu->release_surface_early();
    auto nuevo = gpu_.rebuild(s.window);
    if (!nuevo) {
      const GpuProvider::Failure& f = nuevo.error();
      if (f.step == GpuProvider::Step::Renderer)
        sorvane_hal::aviso::escribir(
            "sorvane-ui: renderer vectorial no reinicializó tras DeviceLost: {}; reintento al "
            "próximo frame",
            f.text);
      else
        sorvane_hal::aviso::escribir(
            "sorvane-ui: rebuild de device tras DeviceLost falló: {}; reintento al próximo frame",
            f.text);
      s.rebuild_pending = true;
      s.window.request_redraw();
      return;
    }
    // Secondary surfaces go before the stack they were made on.
    secundaria::soltar_superficies(*this);
    s.gpu = std::move(nuevo).value();
    secundaria::rehacer_superficies(*this, *s.gpu);
    // The over-layer scratch and its fingerprint belonged to the old device.
    s.composicion.reset_over_layers();
    gpu_.clear_device_lost();
    s.invalidar_render();
    s.last_frame.reset();
    s.window.request_redraw();
    sorvane_hal::aviso::escribir(
        "sorvane-ui: stack GPU reconstruido tras DeviceLost "
        "(device+surface+renderer+compositores+{} secundaria/s).",
        secondary_.size());
  }

  // A request of the platform's accessibility service, on the UI thread.
  void handle_a11y_event(const PeticionA11y& p) {
    if (!state_) return;
    atender_a11y(*state_, p, [this](Msg m) { aplicar_mensaje(std::move(m)); });
  }

  // Where the accessibility adapter comes from (tests play the platform).
  void usar_a11y(FabricaA11y fabrica) { fabrica_a11y_ = std::move(fabrica); }

  // --- secondary windows ---

  // A message from a secondary window: the one road, under its own call site;
  // no secondary window is drawn by it.
  void dispatch_model(Msg msg) { aplicar_mensaje(std::move(msg)); }
  std::vector<SecondaryState<Msg>>& secundarias() { return secondary_; }
  // The instant of the window event being handled.
  shell::Instant ahora() const { return ahora_; }

  // --- observation ---
  State* state() { return state_ ? &*state_ : nullptr; }
  const std::optional<Model>& held_model() const { return held_model_; }
  Handle<Msg>& handle() { return handle_; }

 private:
  void evento_de_secundaria(shell::Shell& shell, shell::WindowId id, const shell::WindowEvent& event) {
    if constexpr (ConVentanasSecundarias<A>) {
      if (auto i = secundaria::posicion_de_ventana(*this, id)) {
        ahora_ = shell.now();
        secundaria::window_event(*this, *i, event);
      }
    }
  }

  void primer_resume(shell::Shell& shell) {
    timing_hito("resumed:entrada");
    shell::WindowAttributes attrs;
    attrs.title = A::title();
    attrs.width = kAnchoInicial;
    attrs.height = kAltoInicial;
    attrs.resizable = true;
    attrs.decorated = true;
    attrs.visible = false;
    auto window = shell.create_window(attrs);
    if (!window) detener_arranque("create window", shell::to_string(window.error()));
    if (!handle_.is_proxy()) {
      fallo_invariante(std::holds_alternative<typename Handle<Msg>::Detached>(handle_.form())
                           ? "resumed sin event loop real"
                           : "el runtime nunca corre con un handle lifteado");
    }
    // The adapter attaches while the window has never been shown: it
    // refuses a visible one.
    std::unique_ptr<PuertoA11y> puerto_a11y =
        fabrica_a11y_ ? fabrica_a11y_(A::title(), manejadores_a11y(handle_)) : nullptr;
    window->show();
    timing_hito("resumed:antes-de-Hal");
    auto arranque = gpu_.begin();
    if (auto r = arranque->hal(); !r) detener_arranque("hal", r.error());
    timing_hito("resumed:Hal-listo");
    if (auto r = arranque->surface(*window); !r) detener_arranque("surface", r.error());
    if (auto r = arranque->renderer(); !r) detener_arranque("renderer", r.error());
    timing_hito("resumed:renderer-listo");
    std::unique_ptr<GpuWindow> gpu = arranque->passes();
    window->request_redraw();
    Model model = held_model_ ? std::move(*held_model_) : vigia::aplicar_init<A>(handle_);
    held_model_.reset();
    state_.emplace(std::move(window).value(), std::move(gpu), std::move(model));
    state_->a11y.puerto = std::move(puerto_a11y);
  }

  shell::ControlFlow flujo_de_espera(const State& s) const {
    std::optional<shell::Instant> cuando;
    auto tomar = [&](std::optional<shell::Instant> t) {
      if (t && (!cuando || *t < *cuando)) cuando = t;
    };
    if (s.gesture) tomar(s.gesture->deadline);
    if (s.held_key && !s.os_repeat_seen) tomar(s.held_key->deadline);
    if (s.pending_click && s.pending_click->released) tomar(s.pending_click->deadline);
    return cuando ? shell::ControlFlow::wait_until(*cuando) : shell::ControlFlow::wait();
  }

  // The pointer's buttons, gestures and touches.
  void puntero_evento(State& s, const shell::WindowEvent& event, shell::Instant ahora) {
    if (const auto* b = std::get_if<shell::MouseInput>(&event)) {
      if (b->button == shell::MouseButton::Primary) {
        if (b->pressed)
          puntero::handle_left_press(s, *this, ahora);
        else
          puntero::handle_left_release(s, *this, ahora);
      } else if (b->pressed && b->button == shell::MouseButton::Secondary) {
        puntero::handle_right_press(s, *this);
      } else if (b->pressed && b->button == shell::MouseButton::Middle) {
        puntero::handle_middle_press(s, *this);
      }
    } else if (const auto* t = std::get_if<shell::Touch>(&event)) {
      puntero::handle_touch(s, *this, active_touch_, *t, ahora);
    } else if (const auto* g = std::get_if<shell::PinchGesture>(&event)) {
      puntero::handle_pinch(s, *this, *g);
    } else if (const auto* g2 = std::get_if<shell::RotationGesture>(&event)) {
      puntero::handle_rotation(s, *this, *g2);
    }
  }

  void evento_de_usuario(shell::Shell& shell, UserEvent<Msg>&& e) {
    std::visit(
        [&](auto&& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, ev::Message<Msg>>) {
            aplicar_mensaje(std::move(v.msg));
          } else if constexpr (std::is_same_v<T, ev::Exit>) {
            shell.exit();
          } else if constexpr (std::is_same_v<T, ev::OpenWindow>) {
            if constexpr (ConVentanasSecundarias<A>) secundaria::abrir(*this, shell, v);
          } else if constexpr (std::is_same_v<T, ev::CloseWindow>) {
            secundaria::cerrar(*this, v.id);
          } else if constexpr (std::is_same_v<T, ev::Minimize>) {
            if (state_) state_->window.set_minimized(v.minimized);
          } else if constexpr (std::is_same_v<T, ev::Fullscreen>) {
            if (state_) state_->window.set_fullscreen(v.fullscreen);
          } else if constexpr (std::is_same_v<T, ev::Wake>) {
            // Only the about-to-wait pass that follows.
          } else if constexpr (std::is_same_v<T, ev::Accessibility>) {
            handle_a11y_event(v.request);
          } else if constexpr (std::is_same_v<T, ev::FileDrop>) {
            archivo_soltado(v.path);
          }
        },
        std::move(e));
  }

  void archivo_soltado(const std::string& path) {
    if (!state_) return;
    if (!state_->model) fallo_invariante("model");
    if (auto msg = app_on_file_drop<A>(*state_->model, path)) aplicar_mensaje(std::move(*msg));
  }

  Handle<Msg> handle_;
  std::optional<State> state_;
  std::vector<SecondaryState<Msg>> secondary_;
  shell::Instant ahora_{};
  std::optional<Model> held_model_;
  std::optional<std::uint64_t> active_touch_;
  shell::Receiver<UserEvent<Msg>> receiver_;
  GpuProvider& gpu_;
  FabricaA11y fabrica_a11y_ = fabrica_a11y_plataforma();
};

}  // namespace sorvane_ui::eventloop
