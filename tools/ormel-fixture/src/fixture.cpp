/*
 * Turns a JSON description into signed records in a store. The text is parsed once, then a writer
 * object makes three passes: identities, whose key pairs it keeps by name; points signed with
 * those keys; and objects, each a signed birth followed by a chain of signed movements. Each pass
 * writes to the store as it goes, so an error ends the run but leaves what was already written. On
 * success the caller gets a summary of what was created.
 */
#include "ormel_fixture/fixture.hpp"

#include <map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "format/codec.hpp"
#include "ormel_core/cadena.hpp"

namespace ormel_fixture {
namespace {

using json = nlohmann::json;
using Error = std::string;
template <class T>
using R = base::Result<T, Error>;

base::Err<Error> fail(std::string msg) { return base::Err{std::move(msg)}; }

// Presence is tested before the read because indexing a const json with a missing key is undefined
// in nlohmann. `where` labels the error with the enclosing entry's name, or with its kind while
// the name is unknown.
R<std::string> text(const json& j, const char* key, std::string_view where) {
  if (!j.is_object() || !j.contains(key) || !j[key].is_string())
    return fail(fmt::format("{}: falta el texto «{}»", where, key));
  return j[key].get<std::string>();
}

// Absolute ("momento"/"creado") or relative to now ("hace" seconds ago).
std::uint64_t when(const json& j, const char* absolute, std::uint64_t ahora) {
  // An absolute time wins over a relative one. The parser stores non-negative integers as
  // unsigned, so a negative or textual value is passed over here and the next rule applies. With
  // ahora 1800000000, "hace": 86400 gives 1799913600, and a negative "hace" gives a time in the
  // future.
  if (j.contains(absolute) && j[absolute].is_number_unsigned()) return j[absolute].get<std::uint64_t>();
  if (j.contains("hace") && j["hace"].is_number_integer()) return ahora - j["hace"].get<std::int64_t>();
  return ahora;
}

class Escritor {
 public:
  Escritor(const ormel_store::Almacen& a, std::uint64_t ahora) : a_(a), ahora_(ahora) {}

  // The order is fixed: points and objects look up the key pairs that the first pass fills. The
  // summary is moved out at the end, so a writer serves one run.
  R<Resumen> run(const json& d) {
    if (!d.is_object()) return fail("la descripción no es un objeto JSON");
    if (auto r = identidades(d); !r) return base::Err{r.error()};
    if (auto r = puntos(d); !r) return base::Err{r.error()};
    if (auto r = objetos(d); !r) return base::Err{r.error()};
    return std::move(resumen_);
  }

 private:
  // Knows only the identities made in this run; one already in the store from an earlier run is
  // unknown here. The pointer leads into a std::map, whose elements stay in place when others are
  // inserted, so it holds while the writer lives.
  R<const vemla_core::Keypair*> par(const std::string& nombre) {
    const auto it = pares_.find(nombre);
    if (it == pares_.end()) return fail(fmt::format("identidad desconocida «{}»", nombre));
    return &it->second;
  }

  R<bool> identidades(const json& d) {
    for (const auto& n : d.value("identidades", json::array())) {
      if (!n.is_string()) return fail("«identidades» lleva textos");
      const std::string nombre = n.get<std::string>();
      auto kp = a_.crear_identidad(nombre);
      if (!kp) return fail(kp.error().full());
      pares_.insert_or_assign(nombre, std::move(*kp));
      resumen_.identidades.push_back(nombre);
    }
    if (d.contains("activa")) {
      if (!d["activa"].is_string()) return fail("«activa» es un texto");
      if (auto u = a_.usar_identidad(d["activa"].get<std::string>()); !u) return fail(u.error().full());
    }
    return true;
  }

  R<bool> puntos(const json& d) {
    for (const auto& p : d.value("puntos", json::array())) {
      auto nombre = text(p, "nombre", "punto");
      if (!nombre) return base::Err{nombre.error()};
      auto host = text(p, "anfitrion", *nombre);
      if (!host) return base::Err{host.error()};
      auto anfitrion = par(*host);
      if (!anfitrion) return base::Err{anfitrion.error()};
      ormel_core::Punto punto;
      // The id comes from the name alone, so an object written in a later run reaches this same
      // point by giving its name, without declaring it again.
      punto.core.id = ormel_core::IdPunto::desde_nombre(*nombre);
      punto.core.nombre = *nombre;
      punto.core.anfitrion = (*anfitrion)->public_key();
      punto.core.creado = when(p, "creado", ahora_);
      // The host becomes a member only if listed. Every member has to be in the core before it is
      // encoded below, since the host's signature covers that encoding.
      for (const auto& m : p.value("miembros", json::array())) {
        if (!m.is_string()) return fail(*nombre + ": «miembros» lleva textos");
        auto miembro = par(m.get<std::string>());
        if (!miembro) return base::Err{miembro.error()};
        punto.core.miembros.push_back((*miembro)->public_key());
      }
      // The ledger signs no points: a point is its host's signature over
      // the encoded core.
      punto.firma = (*anfitrion)->sign(format::encode(punto.core));
      if (auto g = a_.guardar_punto(punto); !g) return fail(g.error().full());
      puntos_.insert_or_assign(*nombre, punto.core.id);
      resumen_.puntos.push_back(punto.core.id);
    }
    return true;
  }

  R<ormel_core::IdPunto> punto(const std::string& nombre) {
    const auto it = puntos_.find(nombre);
    // An unknown name is an open point of its own: its id is the name's digest.
    return it != puntos_.end() ? it->second : ormel_core::IdPunto::desde_nombre(nombre);
  }

  R<ormel_core::Actor> actor(const json& m, const std::string& donde) {
    if (!m.contains("actor")) return fail(donde + ": falta «actor»");
    const json& a = m["actor"];
    if (a.is_string()) {
      auto p = par(a.get<std::string>());
      if (!p) return base::Err{p.error()};
      return ormel_core::Actor{ormel_core::Persona{(*p)->public_key()}};
    }
    if (a.is_object() && a.contains("tercero")) {
      auto p = par(a.value("tercero", ""));
      if (!p) return base::Err{p.error()};
      return ormel_core::Actor{ormel_core::Tercero{(*p)->public_key()}};
    }
    if (a.is_object() && a.contains("testimonio")) {
      auto p = par(a.value("testimonio", ""));
      if (!p) return base::Err{p.error()};
      return ormel_core::Actor{ormel_core::Testimonio{(*p)->public_key(), a.value("texto", "")}};
    }
    return fail(donde + ": «actor» no se entiende");
  }

  // The actor's own key unless "firmante" names someone else.
  R<const vemla_core::Keypair*> firmante(const json& m, const ormel_core::Actor& actor) {
    if (m.contains("firmante") && m["firmante"].is_string()) return par(m["firmante"].get<std::string>());
    for (auto& [nombre, kp] : pares_) {
      // The actor kinds built above all carry a clave, so one generic visitor reads it from any of
      // them, and the scan looks for the pair whose public half matches.
      const auto& clave = std::visit([](const auto& x) -> const ormel_core::Clave& { return x.clave; }, actor);
      if (kp.public_key() == clave) return &kp;
    }
    return fail("sin firmante para el movimiento");
  }

  R<bool> objetos(const json& d) {
    for (const auto& o : d.value("objetos", json::array())) {
      auto nombre = text(o, "nombre", "objeto");
      if (!nombre) return base::Err{nombre.error()};
      auto creador_nombre = text(o, "creador", *nombre);
      if (!creador_nombre) return base::Err{creador_nombre.error()};
      auto creador = par(*creador_nombre);
      if (!creador) return base::Err{creador.error()};
      ormel_core::NacimientoCore core;
      core.nombre = *nombre;
      core.creado = when(o, "creado", ahora_);
      auto origen = punto(o.value("origen", ""));
      core.origen = *origen;
      if (o.contains("titulo") && o["titulo"].is_object()) {
        auto dueno = par(o["titulo"].value("prestamo_permanente", ""));
        if (!dueno) return base::Err{dueno.error()};
        core.titulo = ormel_core::PrestamoPermanente{(*dueno)->public_key()};
      }
      ormel_core::CadenaCustodia cadena{ormel_core::Nacimiento::firmar(**creador, std::move(core)), {}};
      const auto id = cadena.nacimiento.id();
      ormel_core::IdPunto actual = cadena.nacimiento.core.origen;
      for (const auto& m : o.value("movimientos", json::array())) {
        auto r = movimiento(m, *nombre, cadena, actual);
        if (!r) return base::Err{r.error()};
      }
      // Saved once, after the last movement, so a bad movement leaves no part of this object in
      // the store, while objects listed before it stay.
      if (auto g = a_.guardar_cadena(id, cadena); !g) return fail(g.error().full());
      resumen_.objetos.push_back({*nombre, id, cadena.movimientos.size()});
    }
    return true;
  }

  R<bool> movimiento(const json& m, const std::string& objeto, ormel_core::CadenaCustodia& cadena,
                     ormel_core::IdPunto& actual) {
    auto accion = text(m, "accion", objeto);
    if (!accion) return base::Err{accion.error()};
    ormel_core::MovimientoCore core;
    core.objeto = cadena.nacimiento.id();
    // The head is read while the chain still ends in the previous entry; the new movement is
    // appended only after it has been signed with this link inside.
    core.previo = cadena.cabeza();
    core.momento = when(m, "momento", ahora_);
    if (m.contains("punto") && m["punto"].is_string()) core.punto = *punto(m["punto"].get<std::string>());
    else core.punto = actual;
    if (*accion == "tomo") {
      ormel_core::Tomo tomo;
      if (m.contains("vence") && m["vence"].is_number_unsigned()) tomo.vence = m["vence"].get<std::uint64_t>();
      // Comes after "vence", so it wins when both are given. A negative value makes a loan already
      // overdue: ahora 1800000000 with -60 gives 1799999940, because the unsigned addition wraps
      // round to the right sum.
      if (m.contains("vence_en") && m["vence_en"].is_number_integer())
        tomo.vence = ahora_ + m["vence_en"].get<std::int64_t>();
      core.accion = tomo;
    } else if (*accion == "devolvio") {
      core.accion = ormel_core::Devolvio{};
      // Only a return moves the object. From origin Plaza, a take that names point Norte leaves
      // Plaza current, while a return to Norte makes Norte the default for the movements that
      // follow.
      actual = core.punto;
    } else if (*accion == "falta") {
      core.accion = ormel_core::FaltaObservada{m.value("nota", "")};
    } else if (*accion == "retiro") {
      core.accion = ormel_core::Retiro{};
    } else {
      return fail(fmt::format("{}: acción desconocida «{}»", objeto, *accion));
    }
    auto quien = actor(m, objeto);
    if (!quien) return base::Err{quien.error()};
    core.actor = *quien;
    auto firma = firmante(m, *quien);
    if (!firma) return base::Err{firma.error()};
    cadena.movimientos.push_back(ormel_core::Movimiento::firmar(**firma, std::move(core)));
    return true;
  }

  const ormel_store::Almacen& a_;
  std::uint64_t ahora_;
  std::map<std::string, vemla_core::Keypair> pares_;
  std::map<std::string, ormel_core::IdPunto> puntos_;
  Resumen resumen_;
};

}  // namespace

base::Result<Resumen, std::string> escribir(std::string_view descripcion_json,
                                            const ormel_store::Almacen& almacen,
                                            std::uint64_t ahora) {
  // With exceptions off, bad syntax gives a discarded value instead of a throw, so it comes back
  // as an ordinary error before anything is written.
  const json d = json::parse(descripcion_json, nullptr, /*allow_exceptions=*/false);
  if (d.is_discarded()) return fail("la descripción no es JSON válido");
  return Escritor(almacen, ahora).run(d);
}

}  // namespace ormel_fixture
