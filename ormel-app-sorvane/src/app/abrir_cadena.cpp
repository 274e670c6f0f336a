// The open-chain task: everything the chain screen needs, computed once.

#include "ormel_app_sorvane/app/tareas.hpp"
#include "ormel_core/grafo.hpp"
#include "ormel_store/almacen.hpp"
#include "sorvane_widget_navigator/navigator.hpp"
#include "verificadas.hpp"

namespace ormel_app_sorvane::app {

Msg tarea_abrir_cadena(const ormel_core::IdObjeto& id) {
  auto almacen = ormel_store::Almacen::abrir();
  if (!almacen) return msg::CadenaLista{};
  auto cadena = almacen->cargar_cadena(id);
  if (!cadena) return msg::CadenaLista{};

  GrafoData g;
  g.titulo = cadena->nacimiento.core.nombre;
  {
    // The custody graph borrows the chain; it verifies once, here (with the
    // last load's signature checks when the bytes are the ones it checked),
    // and what the screen draws is kept as plain values.
    const auto firmas = verificadas::buscar(verificadas::huella(*cadena));
    const ormel_core::Informe informe =
        firmas ? cadena->verificar_con(ormel_core::Ninguna{}, *firmas) : cadena->verificar();
    const ormel_core::grafo::GrafoCustodia grafo(*cadena, informe);
    g.camara = sorvane_widget_navigator::grafo_fit_camera(grafo, kAreaGrafoAncho, kAreaGrafoAlto, true);
    g.posiciones = sorvane_widget_navigator::grafo_posiciones(grafo, true);
    g.grafo.lista = grafo.nodos();
    g.grafo.enlaces = grafo.aristas();
    g.grafo.acciones_comunes =
        g.grafo.lista.empty() ? std::vector<std::uint8_t>{} : grafo.acciones(g.grafo.lista.front());
  }
  g.revision_grafo = sorvane_widget_navigator::Revision::next();
  g.revision_posiciones = sorvane_widget_navigator::Revision::next();
  g.cadena = std::move(*cadena);
  return msg::CadenaLista{base::Box<GrafoData>(std::move(g))};
}

}  // namespace ormel_app_sorvane::app
