/*
 * Decides when a slow update, view or init deserves a warning, and writes it through aviso.
 * Measured times reach the thread's VIGIA, where anotar keeps a count and a worst time for each
 * site, and registrar or registrar_vista turns its answer into text. A site's first slow call gets
 * the long explanation and later ones are reported only on a new worst time, so a site that is
 * slow in every frame does not flood the output. Init and the first slow view bypass that record.
 */
#include "sorvane_ui/eventloop/vigia.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "sorvane_hal/aviso.hpp"

namespace sorvane_ui::eventloop::vigia {

namespace {
// The floor keeps a time of 0 from dividing by zero; 20 ms gives 50 fps.
double fps_de(double ms) { return 1000.0 / std::max(ms, 0.000000001); }
}  // namespace

std::optional<std::uint32_t> Vigia::anotar(std::string_view sitio, double ms, double umbral) {
  // A threshold of 0 or less turns the record off, and a time equal to the threshold already
  // counts as slow.
  if (umbral <= 0 || ms < umbral) return std::nullopt;
  auto it = sitios_.find(sitio);
  if (it == sitios_.end()) it = sitios_.emplace(std::string(sitio), Sitio{}).first;
  Sitio& s = it->second;
  const std::uint32_t antes = s.lentas;
  s.lentas += 1;
  if (antes == 0) {
    s.peor_ms = ms;
    return 0;
  }
  // The call was counted above even when nothing is reported. With a threshold of 16, times of 20,
  // 18 and 30 return 0, nothing and 3.
  if (!(ms > s.peor_ms)) return std::nullopt;
  s.peor_ms = ms;
  return s.lentas;
}

std::optional<std::string> Vigia::registrar(std::string_view sitio, double ms, double umbral) {
  const auto n = anotar(sitio, ms, umbral);
  if (!n) return std::nullopt;
  if (*n == 0)
    return fmt::format(
        "sorvane: update bloqueó el hilo de UI {:.0f} ms ({}) — el trabajo pesado va a un worker "
        "(ver COMPUTO-FUERA-DEL-HILO-UI.md)",
        ms, sitio);
  return fmt::format("sorvane: update bloqueó el hilo de UI {:.0f} ms ({}) — peor de {} veces en "
                     "este sitio",
                     ms, sitio, *n);
}

std::optional<std::string> Vigia::registrar_vista(std::string_view sitio, double ms,
                                                  double umbral) {
  const auto n = anotar(sitio, ms, umbral);
  if (!n) return std::nullopt;
  if (*n == 0)
    return fmt::format(
        "sorvane: {} tardó {:.1f} ms y corre en CADA cuadro — si la ventana repinta en continuo, "
        "eso es un techo de {:.0f} fps; el trabajo pesado se precomputa en `update` o va a un "
        "worker (ver COMPUTO-FUERA-DEL-HILO-UI.md)",
        sitio, ms, fps_de(ms));
  return fmt::format("sorvane: {} tardó {:.1f} ms (techo {:.0f} fps) — peor de {} cuadros", sitio,
                     ms, fps_de(ms), *n);
}

const Vigia::Sitio* Vigia::sitio(std::string_view nombre) const {
  const auto it = sitios_.find(nombre);
  return it == sitios_.end() ? nullptr : &it->second;
}

Vigia& VIGIA() {
  // Each thread has its own record, so no lock is taken and counts from different threads are not
  // added up.
  thread_local Vigia v;
  return v;
}

bool& PRIMER_VIEW() {
  thread_local bool primero = true;
  return primero;
}

std::string_view nombre_corto(std::string_view path) {
  constexpr std::string_view kRaiz = "sorvane-ui/";
  // The last match is used, so "/a/sorvane-ui/src/x.cpp" gives "src/x.cpp". The result points into
  // path and must not outlive it.
  const auto at = path.rfind(kRaiz);
  if (at == std::string_view::npos) return path;
  return path.substr(at + kRaiz.size());
}

std::string nombre_de_sitio(const base::SourceLocation& loc) {
  return fmt::format("{}:{}", nombre_corto(loc.file_name()), loc.line());
}

void avisar(std::string_view sitio, double ms, double umbral) {
  if (auto texto = VIGIA().registrar(sitio, ms, umbral))
    sorvane_hal::aviso::escribir("{}", *texto);
}

void avisar_vista(std::string_view sitio, double ms, double umbral) {
  if (auto texto = VIGIA().registrar_vista(sitio, ms, umbral))
    sorvane_hal::aviso::escribir("{}", *texto);
}

void avisar_vista_primera(std::string_view sitio, double ms) {
  sorvane_hal::aviso::escribir(
      "sorvane: el primer {} tardó {:.1f} ms — incluye cachés frías (fuentes), así que todavía no "
      "dice nada sobre el régimen. Si se repite, se avisa de nuevo",
      sitio, ms);
}

void avisar_init(double ms, double umbral) {
  if (umbral > 0 && ms >= umbral)
    sorvane_hal::aviso::escribir(
        "sorvane: init tardó {:.0f} ms antes del primer cuadro — corre DENTRO de `resumed`, con la "
        "ventana ya creada, así que eso es la ventana congelada (ver COMPUTO-FUERA-DEL-HILO-UI.md)",
        ms);
}

void vista_medida(std::string_view sitio, double ms, double umbral) {
  // A fast view returns before the flag is touched, so the flag is spent by the first slow view on
  // this thread, whatever its site.
  if (ms < umbral) return;
  bool& primero = PRIMER_VIEW();
  const bool era = primero;
  primero = false;
  if (era) {
    avisar_vista_primera(sitio, ms);
    return;
  }
  avisar_vista(sitio, ms, umbral);
}

}  // namespace sorvane_ui::eventloop::vigia
