#pragma once
// The watchdog: times the application's calls on the UI thread and writes a
// notice when one is slow, naming the place. It never changes a result and
// never interrupts a call. Every site warns at its first slow call and later
// only when it is slower than ever before there.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/source_location.hpp"
#include "sorvane_ui/app.hpp"
#include "sorvane_ui/eventloop/switches.hpp"

namespace sorvane_ui::eventloop::vigia {

class Vigia {
 public:
  struct Sitio {
    double peor_ms = 0;
    std::uint32_t lentas = 0;
  };

  // The per-site rule: the notice to write, if any.
  std::optional<std::string> registrar(std::string_view sitio, double ms, double umbral);
  std::optional<std::string> registrar_vista(std::string_view sitio, double ms, double umbral);

  const Sitio* sitio(std::string_view nombre) const;

 private:
  // nullopt: nothing to say; 0: first slow call; n: new worst, n slow calls.
  std::optional<std::uint32_t> anotar(std::string_view sitio, double ms, double umbral);
  std::map<std::string, Sitio, std::less<>> sitios_;
};

// The UI thread's table and first-view flag.
Vigia& VIGIA();
bool& PRIMER_VIEW();

// The path after the last "sorvane-ui/", or the whole path.
std::string_view nombre_corto(std::string_view path);
std::string nombre_de_sitio(const base::SourceLocation& loc);

void avisar(std::string_view sitio, double ms, double umbral);
void avisar_vista(std::string_view sitio, double ms, double umbral);
void avisar_vista_primera(std::string_view sitio, double ms);
void avisar_init(double ms, double umbral);

// The rule of a slow main view: the first one of the thread only gets the
// cold-caches notice; later ones go through the table.
void vista_medida(std::string_view sitio, double ms, double umbral);

inline double ms_desde(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

template <App A>
typename A::Model aplicar_init(Handle<typename A::Msg>& handle) {
  const auto t0 = std::chrono::steady_clock::now();
  typename A::Model model = A::init(handle);
  avisar_init(ms_desde(t0), umbral_ms());
  return model;
}

template <App A>
ViewOf<A> aplicar_view(const typename A::Model& model) {
  const double umbral = umbral_view_ms();
  if (umbral <= 0) return A::view(model);
  const auto t0 = std::chrono::steady_clock::now();
  ViewOf<A> view = A::view(model);
  vista_medida("view()", ms_desde(t0), umbral);
  return view;
}

template <App A>
std::optional<ViewOf<A>> aplicar_view_overlay(const typename A::Model& model) {
  const double umbral = umbral_view_ms();
  if (umbral <= 0) return app_view_overlay<A>(model);
  const auto t0 = std::chrono::steady_clock::now();
  std::optional<ViewOf<A>> view = app_view_overlay<A>(model);
  const double ms = ms_desde(t0);
  if (ms >= umbral) avisar_vista("view_overlay()", ms, umbral);
  return view;
}

template <App A>
typename A::Model aplicar_update(typename A::Model model, typename A::Msg msg,
                                 Handle<typename A::Msg>& handle,
                                 base::SourceLocation site = base::SourceLocation::current()) {
  const double umbral = umbral_ms();
  if (umbral <= 0) return A::update(std::move(model), std::move(msg), handle);
  const auto t0 = std::chrono::steady_clock::now();
  typename A::Model out = A::update(std::move(model), std::move(msg), handle);
  const double ms = ms_desde(t0);
  if (ms >= umbral) avisar(nombre_de_sitio(site), ms, umbral);
  return out;
}

}  // namespace sorvane_ui::eventloop::vigia
