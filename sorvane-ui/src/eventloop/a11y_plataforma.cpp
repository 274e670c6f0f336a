// The platform's accessibility adapter behind the runtime's face.

#include <utility>

#include "sorvane_ui/eventloop/a11y_estado.hpp"

namespace sorvane_ui::eventloop {

namespace {

class PuertoPlataforma final : public PuertoA11y {
 public:
  explicit PuertoPlataforma(::a11y::Adapter adapter) : adapter_(std::move(adapter)) {}
  bool activo() const override { return adapter_.is_active(); }
  void publicar(const std::function<::a11y::TreeUpdate()>& construir) override {
    adapter_.update_if_active(construir);
  }
  void foco_de_ventana(bool enfocada) override { adapter_.update_window_focus(enfocada); }
  void marco_de_ventana(::a11y::WindowFrame marco) override { adapter_.set_window_frame(marco); }

 private:
  ::a11y::Adapter adapter_;
};

}  // namespace

FabricaA11y fabrica_a11y_plataforma() {
  return [](std::string nombre, ::a11y::Handlers handlers) -> std::unique_ptr<PuertoA11y> {
    // The window is still hidden here; the adapter refuses a shown one.
    auto adapter = ::a11y::Adapter::create({.app_name = std::move(nombre), .window_visible = false},
                                           std::move(handlers));
    if (!adapter) return nullptr;
    return std::make_unique<PuertoPlataforma>(std::move(adapter).value());
  };
}

}  // namespace sorvane_ui::eventloop
