#pragma once
// An application drawn with the toolkit's own views (mounted, laid out,
// hit-tested), a runtime bench for any application on the fake shell, and a
// platform accessibility service played by the test.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app_prueba.hpp"
#include "sorvane_compositor/view.hpp"
#include "sorvane_ui/eventloop/a11y_estado.hpp"

namespace sorvane_ui::vistas {

namespace sc = sorvane_compositor;

namespace msg {
struct Tomar {
  int fila = 0;
  bool operator==(const Tomar&) const = default;
};
struct Pos {
  float x = 0, y = 0;
  bool operator==(const Pos&) const = default;
};
struct Abrir {
  std::uint64_t id = 0;
  bool operator==(const Abrir&) const = default;
};
struct Cerrar {
  std::uint64_t id = 0;
  bool operator==(const Cerrar&) const = default;
};
struct Rueda {
  float dx = 0, dy = 0;
  bool operator==(const Rueda&) const = default;
};
struct Tecla {
  std::string texto;
  bool operator==(const Tecla&) const = default;
};
}  // namespace msg
using Msg = std::variant<msg::Tomar, msg::Pos, msg::Abrir, msg::Cerrar, msg::Rueda, msg::Tecla>;
using V = sc::View<Msg>;

struct Modelo {
  std::vector<int> filas{1, 2, 3};
  std::vector<Msg> recibidos;
};

template <class... Hs>
V caja(float w, float h, Hs&&... hijos) {
  V v;
  v.style.size = {boxlayout::Dimension::length(w), boxlayout::Dimension::length(h)};
  (v.child_views.push_back(std::forward<Hs>(hijos)), ...);
  return v;
}
inline V texto(std::string t, float w = 80) {
  return caja(w, 20).text(std::move(t), 14, scene::Color{1, 1, 1, 1});
}
inline V columna(std::vector<V> hijos) {
  V v;
  v.style.flex_direction = boxlayout::FlexDirection::Column;
  v.child_views = std::move(hijos);
  return v;
}

// Ids of the top nodes, in list order (the root column is 1000).
inline constexpr std::uint64_t kIdZona = 1001;     // position click, 100 x 40 at the top
inline constexpr std::uint64_t kIdFocal = 1002;    // focus key 42
inline constexpr std::uint64_t kIdSinFoco = 1003;  // declares no focus key
inline constexpr std::uint64_t kClaveFocal = 42;

struct AppVistas {
  using Model = Modelo;
  using Msg = vistas::Msg;

  static std::string title() { return "vistas"; }
  static Model init(Handle<Msg>&) { return Model{}; }

  static V view(const Model& m) {
    std::vector<V> hijos;
    hijos.push_back(caja(100, 40).on_click_at(
        [](float x, float y, float, float) -> std::optional<Msg> { return msg::Pos{x, y}; }));
    V focal = caja(40, 40);
    focal.rare_mut().focusable = kClaveFocal;
    hijos.push_back(std::move(focal));
    hijos.push_back(caja(40, 40));
    // One card per row: an unnamed clickable box with its text inside.
    for (int f : m.filas) hijos.push_back(caja(120, 40, texto("Tomar")).on_click(msg::Tomar{f}));
    return columna(std::move(hijos));
  }

  // A secondary window: a 200 x 100 button at the top left that says which
  // window it is in, a wheel area below it.
  static V view_window(const Model&, std::uint64_t id) {
    V rueda = caja(200, 100).on_scroll([](float dx, float dy) -> std::optional<Msg> {
      return msg::Rueda{dx, dy};
    });
    std::vector<V> hijos;
    hijos.push_back(caja(200, 100, texto("ventana " + std::to_string(id), 120)).on_click(msg::Cerrar{id}));
    hijos.push_back(std::move(rueda));
    return columna(std::move(hijos));
  }

  static std::optional<Msg> on_key(const Model&, const sorvane_entrada::KeyEvent& e) {
    if (e.state != sorvane_entrada::EstadoTecla::Pressed) return std::nullopt;
    return msg::Tecla{e.text.value_or("")};
  }

  static Model update(Model m, Msg message, Handle<Msg>& h) {
    if (const auto* t = std::get_if<msg::Tomar>(&message))
      std::erase(m.filas, t->fila);
    else if (const auto* a = std::get_if<msg::Abrir>(&message))
      (void)h.post(ev::OpenWindow{"secundaria", a->id, 200, 300});
    else if (const auto* c = std::get_if<msg::Cerrar>(&message))
      (void)h.post(ev::CloseWindow{c->id});
    m.recibidos.push_back(std::move(message));
    return m;
  }
};

static_assert(App<AppVistas>);

// The platform's accessibility service, played by the test: it switches
// itself on and off, keeps every tree pushed, and calls the runtime's
// handlers as the platform's thread would.
struct PlataformaFalsa {
  bool activa = false;
  std::vector<::a11y::TreeUpdate> arboles;
  std::vector<bool> focos_de_ventana;
  std::vector<::a11y::WindowFrame> marcos;  // each new one
  ::a11y::Handlers handlers;
  int adaptadores = 0;

  class Puerto final : public eventloop::PuertoA11y {
   public:
    explicit Puerto(PlataformaFalsa& p) : p_(p) {}
    bool activo() const override { return p_.activa; }
    void publicar(const std::function<::a11y::TreeUpdate()>& construir) override {
      if (p_.activa) p_.arboles.push_back(construir());
    }
    void foco_de_ventana(bool f) override { p_.focos_de_ventana.push_back(f); }
    void marco_de_ventana(::a11y::WindowFrame m) override {
      if (p_.marcos.empty() || !(p_.marcos.back() == m)) p_.marcos.push_back(m);
    }

   private:
    PlataformaFalsa& p_;
  };

  eventloop::FabricaA11y fabrica() {
    return [this](std::string, ::a11y::Handlers h) -> std::unique_ptr<eventloop::PuertoA11y> {
      handlers = std::move(h);
      ++adaptadores;
      return std::make_unique<Puerto>(*this);
    };
  }
};

// A runtime of application A on a fake shell, with a scripted GPU.
template <class A>
struct BancoDe {
  using Runtime = eventloop::Runtime<A>;
  explicit BancoDe(shell::FakeShell::Options o = {})
      : sh(shell::FakeShell::create(o)), runtime(hacer(*sh, gpu)) {
    runtime.usar_a11y(plataforma.fabrica());
  }
  static Runtime hacer(shell::FakeShell& s, prueba::GpuGuion& g) {
    auto [proxy, receiver] = shell::make_channel<UserEvent<typename A::Msg>>(s);
    return Runtime(Handle<typename A::Msg>::proxy(std::move(proxy)), std::move(receiver), g.proveedor);
  }
  base::Result<void, shell::ShellError> correr() { return sh->run(runtime); }
  const typename A::Model& modelo() { return *runtime.state()->model; }

  std::shared_ptr<shell::FakeShell> sh;
  prueba::GpuGuion gpu;
  PlataformaFalsa plataforma;
  Runtime runtime;
};

}  // namespace sorvane_ui::vistas
