// Signing, hashing and checking the signed records. The signed and hashed
// bytes are always the encoding of the core as it is in memory, never the
// bytes a record was read from.

#include "format/codec.hpp"
#include "format/hash.hpp"
#include "ormel_core/ids.hpp"
#include "ormel_core/movimiento.hpp"
#include "ormel_core/nacimiento.hpp"
#include "ormel_core/punto.hpp"

namespace ormel_core {
namespace {

bool firma_valida(const Clave& clave, const format::Bytes& bytes, const Firma& firma) {
  return vemla_core::identity::verify_signature(clave, bytes, firma).ok();
}

}  // namespace

IdPunto IdPunto::desde_nombre(std::string_view nombre) { return IdPunto{format::cable::hash(nombre)}; }

Hash id_tarjeta_nfc(std::span<const std::uint8_t> uid) { return format::cable::hash(uid); }

Nacimiento Nacimiento::firmar(const vemla_core::Keypair& par, NacimientoCore core) {
  core.creador = par.public_key();
  Firma firma = par.sign(format::encode(core));
  return Nacimiento{std::move(core), firma};
}

IdObjeto Nacimiento::id() const { return IdObjeto{format::cable::hash(format::encode(core))}; }

bool Nacimiento::verificar_firma() const {
  return firma_valida(core.creador, format::encode(core), firma);
}

Movimiento Movimiento::firmar(const vemla_core::Keypair& par, MovimientoCore core) {
  core.firmante = par.public_key();
  Firma firma = par.sign(format::encode(core));
  return Movimiento{std::move(core), firma};
}

Hash Movimiento::hash() const { return format::cable::hash(format::encode(core)); }

bool Movimiento::verificar_firma() const {
  return firma_valida(core.firmante, format::encode(core), firma);
}

bool Punto::verificar_firma() const {
  return firma_valida(core.anfitrion, format::encode(core), firma);
}

std::set<Clave> Punto::roster() const { return {core.miembros.begin(), core.miembros.end()}; }

}  // namespace ormel_core
