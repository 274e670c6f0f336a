// libFuzzer target: the store's side records. The first byte picks a kind
// (repayment proposal, as read or built from the input; fund; minutes;
// attestation) and the rest is written as that kind's file in a fresh
// store, then read through the store. Build with clang and -DORMEL_FUZZ=ON.
//
// What the store reads encodes to bytes that decode to an equal record;
// saved back and read again, it is what was saved (a proposal merges: see
// `guardar_sobre`); a fund's escrow joined with itself is itself.

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "format/codec.hpp"
#include "ormel_store/almacen.hpp"

namespace {

namespace fsys = std::filesystem;
using Entrada = std::span<const std::uint8_t>;
using ormel_store::Almacen;
using ormel_store::Id;

void exigir(bool cierto) {
  if (!cierto) std::abort();
}

const fsys::path& raiz() {
  static const fsys::path r = [] {
    std::string templ = (fsys::temp_directory_path() / "ormel-laterales-fuzz-XXXXXX").string();
    return fsys::path(::mkdtemp(templ.data()));
  }();
  return r;
}

void escribir(const fsys::path& p, Entrada bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

template <class T>
void ida_y_vuelta(const T& v) {
  const format::Bytes bytes = format::encode(v);
  auto otra = format::decode<T>(bytes);
  exigir(otra.ok() && *otra == v);
}

constexpr Id kId = {0x5A};

using ormel_mutual::FirmaDirectiva;
using ormel_mutual::Propuesta;

bool tiene(const std::vector<FirmaDirectiva>& firmas, const FirmaDirectiva& f) {
  return std::find(firmas.begin(), firmas.end(), f) != firmas.end();
}

const vemla_core::Keypair& miembro(std::uint8_t n) {
  static const vemla_core::Keypair ks[] = {vemla_core::Keypair::from_seed(vemla_core::Seed{1}),
                                           vemla_core::Keypair::from_seed(vemla_core::Seed{2})};
  return ks[n];
}

FirmaDirectiva real(std::uint8_t n, const ormel_mutual::Reposicion& r) {
  return {miembro(n).public_key(), miembro(n).sign(r.canonico())};
}

// A member's real approval saved onto the stored proposal `id`: the file
// then holds it, keeps every stored approval that verifies, and holds none
// that does not (forgeries are input bytes: no input signs for a key).
void guardar_sobre(const Almacen& a, const Id& id) {
  auto p = a.cargar_propuesta(id);
  if (!p) return;
  ida_y_vuelta(*p);
  const FirmaDirectiva nueva = real(0, p->reposicion);
  exigir(a.guardar_propuesta(Propuesta{p->reposicion, {nueva}}).ok());
  auto guardada = a.cargar_propuesta(id);
  exigir(guardada.ok() && guardada->reposicion == p->reposicion && tiene(guardada->firmas, nueva));
  const auto canonico = p->reposicion.canonico();
  for (const auto& f : p->firmas) {
    if (f.valida(canonico)) exigir(tiene(guardada->firmas, f));
  }
  for (const auto& f : guardada->firmas) exigir(f.valida(canonico));
}

// The input as a proposal file, filed under its own repayment's id when it
// decodes, as a save files it.
void propuesta(const Almacen& a, Entrada e) {
  auto leida = format::decode<Propuesta>(e);
  const Id id = leida ? leida->reposicion.id() : kId;
  escribir(a.propuesta_path(id), e);
  guardar_sobre(a, id);
}

// A stored proposal built from the input, so that every input reaches the
// merge: a flags byte (1: the other member's real approval first, 2: a
// forgery under that member's key before it), the object's first byte,
// then 96-byte approvals of input bytes.
void propuesta_armada(const Almacen& a, Entrada e) {
  if (e.size() < 2) return;
  Propuesta p;
  p.reposicion.objeto.bytes.fill(e[1]);
  p.reposicion.monto = 1;
  if (e[0] & 2) p.firmas.push_back({miembro(1).public_key(), {}});
  if (e[0] & 1) p.firmas.push_back(real(1, p.reposicion));
  for (Entrada resto = e.subspan(2); resto.size() >= 96; resto = resto.subspan(96)) {
    FirmaDirectiva& f = p.firmas.emplace_back();
    std::copy_n(resto.begin(), 32, f.clave.begin());
    std::copy_n(resto.begin() + 32, 64, f.firma.begin());
  }
  const Id id = p.reposicion.id();
  const format::Bytes bytes = format::encode(p);
  escribir(a.propuesta_path(id), bytes);
  guardar_sobre(a, id);
}

void fondo(const Almacen& a, Entrada e) {
  escribir(a.fondo_path(kId), e);
  auto f = a.cargar_fondo(kId);
  if (!f || !*f) return;
  const ormel_mutual::Fondo& leido = **f;
  ida_y_vuelta(leido);
  (void)leido.disponible();
  (void)leido.escrow.sum_avail();
  exigir(leido.escrow.join(leido.escrow) == leido.escrow);
  exigir(a.guardar_fondo(kId, leido).ok());
  auto otra = a.cargar_fondo(kId);
  exigir(otra.ok() && *otra == leido);
}

void actas(const Almacen& a, Entrada e) {
  escribir(a.raiz() / "actas" / (ormel_store::hex(kId) + ".pc"), e);
  auto leidas = a.cargar_actas(kId);
  if (!leidas || !*leidas) return;
  ida_y_vuelta(**leidas);
  exigir(a.guardar_actas(kId, **leidas).ok());
  auto otras = a.cargar_actas(kId);
  exigir(otras.ok() && *otras == *leidas);
}

// A file that does not decode is skipped, never a failure of the graph.
void aval(const Almacen& a, Entrada e) {
  escribir(a.raiz() / "avales" / (ormel_store::hex(kId) + ".pc"), e);
  exigir(a.cargar_grafo().ok());
  auto leido = format::decode<vemla_core::attest::Attestation>(e);
  if (!leido) return;
  ida_y_vuelta(*leido);
  if (leido->verify()) exigir(a.guardar_aval(*leido).ok());
}

using Prueba = void (*)(const Almacen&, Entrada);
constexpr Prueba kPruebas[] = {propuesta, propuesta_armada, fondo, actas, aval};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::error_code ec;
  const fsys::path s = raiz() / "s";
  fsys::remove_all(s, ec);
  auto a = Almacen::abrir_en(s);
  exigir(a.ok());
  kPruebas[data[0] % std::size(kPruebas)](*a, std::span(data + 1, size - 1));
  return 0;
}
