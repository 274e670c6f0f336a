#include "crdt/secuencia.hpp"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <utility>

namespace crdt::secuencia {

std::vector<std::string_view> lineas(std::string_view texto) {
  std::vector<std::string_view> out;
  std::size_t inicio = 0;
  while (inicio < texto.size()) {
    std::size_t lf = texto.find('\n', inicio);
    if (lf == std::string_view::npos) {
      out.push_back(texto.substr(inicio));
      break;
    }
    std::size_t fin = lf;
    if (fin > inicio && texto[fin - 1] == '\r') --fin;
    out.push_back(texto.substr(inicio, fin - inicio));
    inicio = lf + 1;
  }
  return out;
}

Id Secuencia::insertar_despues(std::optional<Id> despues_de, std::string valor,
                               std::uint64_t replica) {
  // Both containers are ordered by `contador` first, so their last ids hold
  // the greatest counters.
  std::optional<std::uint64_t> mayor;
  if (!elementos.empty()) mayor = elementos.rbegin()->first.contador;
  if (!borrados.empty()) mayor = std::max(mayor.value_or(0), borrados.rbegin()->contador);
  Id id{mayor ? *mayor + 1 : 0, replica};
  elementos.insert_or_assign(id, Elemento{despues_de, std::move(valor)});
  return id;
}

namespace {

using Entrada = std::map<Id, Elemento>::value_type;

// The tree in flat arrays over the elements' positions in id order; the
// root is position n.
struct Arbol {
  std::vector<const Entrada*> entradas;
  std::vector<std::size_t> inicio;  // children of node k: hijos[inicio[k] .. inicio[k + 1])
  std::vector<std::size_t> hijos;
};

// Step 1: each element's parent position: the root for none, `sin_padre`
// for an id the sequence does not hold.
std::vector<std::size_t> padres(const std::vector<const Entrada*>& entradas,
                                std::size_t sin_padre) {
  const std::size_t n = entradas.size();
  std::vector<std::size_t> padre(n, n);
  auto menor = [](const Entrada* e, const Id& id) { return e->first < id; };
  for (std::size_t k = 0; k < n; ++k) {
    const std::optional<Id>& despues = entradas[k]->second.despues_de;
    if (!despues) continue;
    auto it = std::lower_bound(entradas.begin(), entradas.end(), *despues, menor);
    padre[k] = it != entradas.end() && (*it)->first == *despues
                   ? static_cast<std::size_t>(it - entradas.begin())
                   : sin_padre;
  }
  return padre;
}

// Step 2: the children of each node, grouped; within a group positions (and
// so ids) ascend.
Arbol agrupar(const std::map<Id, Elemento>& elementos) {
  Arbol a;
  a.entradas.reserve(elementos.size());
  for (const Entrada& e : elementos) a.entradas.push_back(&e);
  const std::size_t n = a.entradas.size();
  const std::size_t sin_padre = n + 1;
  const std::vector<std::size_t> padre = padres(a.entradas, sin_padre);
  a.inicio.assign(n + 2, 0);
  for (std::size_t p : padre) {
    if (p != sin_padre) ++a.inicio[p + 1];
  }
  for (std::size_t k = 1; k < a.inicio.size(); ++k) a.inicio[k] += a.inicio[k - 1];
  a.hijos.resize(a.inicio[n + 1]);
  std::vector<std::size_t> lleno(a.inicio.begin(), a.inicio.end() - 1);
  for (std::size_t k = 0; k < n; ++k) {
    if (padre[k] != sin_padre) a.hijos[lleno[padre[k]]++] = k;
  }
  return a;
}

// Step 3: depth first from the root with an explicit stack (a text builds
// a chain as deep as it has lines). Children are pushed smallest first so
// the greatest comes off the stack first; what the root does not reach is
// never visited.
std::vector<const Entrada*> recorrer(const Arbol& a) {
  std::vector<const Entrada*> orden;
  orden.reserve(a.hijos.size());
  std::vector<std::size_t> pila;
  auto empujar_hijos = [&](std::size_t nodo) {
    for (std::size_t k = a.inicio[nodo]; k < a.inicio[nodo + 1]; ++k) pila.push_back(a.hijos[k]);
  };
  empujar_hijos(a.entradas.size());
  while (!pila.empty()) {
    std::size_t nodo = pila.back();
    pila.pop_back();
    orden.push_back(a.entradas[nodo]);
    empujar_hijos(nodo);
  }
  return orden;
}

std::vector<const Entrada*> en_orden(const std::map<Id, Elemento>& elementos) {
  return recorrer(agrupar(elementos));
}

}  // namespace

std::vector<Id> Secuencia::orden_completo() const {
  const std::vector<const Entrada*> orden = en_orden(elementos);
  std::vector<Id> ids;
  ids.reserve(orden.size());
  for (const Entrada* e : orden) ids.push_back(e->first);
  return ids;
}

Secuencia Secuencia::desde_texto(std::string_view texto, std::uint64_t replica) {
  Secuencia s;
  std::optional<Id> anterior;
  for (std::string_view linea : lineas(texto)) {
    anterior = s.insertar_despues(anterior, std::string(linea), replica);
  }
  return s;
}

std::string Secuencia::a_texto() const {
  std::string out;
  for (const Entrada* e : en_orden(elementos)) {
    if (!visible(e->first)) continue;
    out += e->second.valor;
    out += '\n';
  }
  return out;
}

namespace {

struct LineasViejas {
  std::vector<Id> ids;
  std::vector<std::string_view> textos;  // into the sequence's values
};

// Step 1: the visible elements in document order.
LineasViejas lineas_visibles(const Secuencia& s) {
  LineasViejas v;
  for (const Entrada* e : en_orden(s.elementos)) {
    if (!s.visible(e->first)) continue;
    v.ids.push_back(e->first);
    v.textos.push_back(e->second.valor);
  }
  return v;
}

// Lines as small numbers, equal exactly when the lines are byte-for-byte
// equal, so the table fill compares integers.
std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> numerar(
    const std::vector<std::string_view>& a, const std::vector<std::string_view>& b) {
  std::unordered_map<std::string_view, std::uint32_t> numeros;
  auto numero = [&](std::string_view l) {
    return numeros.try_emplace(l, static_cast<std::uint32_t>(numeros.size())).first->second;
  };
  std::pair<std::vector<std::uint32_t>, std::vector<std::uint32_t>> out;
  out.first.reserve(a.size());
  out.second.reserve(b.size());
  for (auto l : a) out.first.push_back(numero(l));
  for (auto l : b) out.second.push_back(numero(l));
  return out;
}

std::vector<Par> emparejar_lcs(const std::vector<std::string_view>& viejas,
                               const std::vector<std::string_view>& nuevas) {
  const auto [a, b] = numerar(viejas, nuevas);
  const std::size_t n = a.size();
  const std::size_t m = b.size();
  const std::size_t ancho = m + 1;
  // L[i][j]: the longest common subsequence of a[i..] and b[j..]; one flat
  // allocation, row i at i * ancho, zero past either end. Only those edges
  // are cleared: the fill writes every other cell, and clearing 64 MB first
  // would double the table's memory traffic.
  auto L = std::make_unique_for_overwrite<std::uint32_t[]>((n + 1) * ancho);
  std::fill_n(&L[n * ancho], ancho, 0u);
  for (std::size_t i = n; i-- > 0;) {
    std::uint32_t* fila = &L[i * ancho];
    const std::uint32_t* abajo = &L[(i + 1) * ancho];
    fila[m] = 0;
    for (std::size_t j = m; j-- > 0;) {
      fila[j] = a[i] == b[j] ? abajo[j + 1] + 1 : std::max(abajo[j], fila[j + 1]);
    }
  }
  std::vector<Par> pares;
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < n && j < m) {
    if (a[i] == b[j]) {
      pares.push_back({i++, j++});
    } else if (L[(i + 1) * ancho + j] < L[i * ancho + j + 1]) {
      ++j;
    } else {
      ++i;  // ties skip the old line
    }
  }
  return pares;
}

std::vector<Par> emparejar_extremos(const std::vector<std::string_view>& viejas,
                                    const std::vector<std::string_view>& nuevas) {
  const std::size_t n = viejas.size();
  const std::size_t m = nuevas.size();
  std::size_t prefijo = 0;
  while (prefijo < n && prefijo < m && viejas[prefijo] == nuevas[prefijo]) ++prefijo;
  std::size_t sufijo = 0;
  while (sufijo < n - prefijo && sufijo < m - prefijo &&
         viejas[n - 1 - sufijo] == nuevas[m - 1 - sufijo]) {
    ++sufijo;
  }
  std::vector<Par> pares;
  pares.reserve(prefijo + sufijo);
  for (std::size_t k = 0; k < prefijo; ++k) pares.push_back({k, k});
  for (std::size_t k = 0; k < sufijo; ++k) pares.push_back({n - sufijo + k, m - sufijo + k});
  return pares;
}

// Step 3: every old line in no pair becomes a tombstone.
void borrar_sin_par(Secuencia& s, const LineasViejas& viejas, const std::vector<Par>& pares) {
  std::size_t p = 0;
  for (std::size_t i = 0; i < viejas.ids.size(); ++i) {
    if (p < pares.size() && pares[p].viejo == i) {
      ++p;
    } else {
      s.borrados.insert(viejas.ids[i]);
    }
  }
}

// Step 4: the new lines between pairs, each after the line before it.
void insertar_nuevas(Secuencia& s, const LineasViejas& viejas,
                     const std::vector<std::string_view>& nuevas, const std::vector<Par>& pares,
                     std::uint64_t replica) {
  std::optional<Id> ancla;
  std::size_t siguiente = 0;
  auto insertar_hasta = [&](std::size_t fin) {
    for (; siguiente < fin; ++siguiente) {
      ancla = s.insertar_despues(ancla, std::string(nuevas[siguiente]), replica);
    }
  };
  for (const Par& par : pares) {
    insertar_hasta(par.nuevo);
    ancla = viejas.ids[par.viejo];
    siguiente = par.nuevo + 1;
  }
  insertar_hasta(nuevas.size());
}

}  // namespace

std::vector<Par> emparejar(const std::vector<std::string_view>& viejas,
                           const std::vector<std::string_view>& nuevas) {
  if (viejas.size() <= kLimiteLcs && nuevas.size() <= kLimiteLcs) {
    return emparejar_lcs(viejas, nuevas);
  }
  return emparejar_extremos(viejas, nuevas);
}

void Secuencia::aplicar_texto(std::string_view texto, std::uint64_t replica) {
  const LineasViejas viejas = lineas_visibles(*this);
  const std::vector<std::string_view> nuevas = lineas(texto);
  const std::vector<Par> pares = emparejar(viejas.textos, nuevas);
  borrar_sin_par(*this, viejas, pares);
  insertar_nuevas(*this, viejas, nuevas, pares, replica);
}

}  // namespace crdt::secuencia
