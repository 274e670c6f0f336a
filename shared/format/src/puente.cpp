/*
 * Writes the two frame headers, cuts a message into numbered datagrams and puts it together again.
 * `trocear_puente` and `ArmadorPuente` share one header layout, so a change to the writer must be
 * matched in `leer_cabecera`. The assembler takes datagrams strictly in order and one message at a
 * time; it holds only the progress, while the payload gathers in the caller's output.
 */
#include "format/puente.hpp"

#include <algorithm>

#include "big_endian.hpp"

namespace format::cable {

base::Result<std::size_t, FaltaEspacio> escribir_cabecera_cable(std::span<std::uint8_t> salida,
                                                                std::uint8_t tipo,
                                                                std::uint64_t id) {
  if (salida.size() < kCabeceraCable) return base::Err{FaltaEspacio{kCabeceraCable}};
  salida[0] = 'A';
  salida[1] = 'S';
  // The 8-bit type fills a 16-bit field, so its high byte is written as zero.
  poner_be(salida, 2, tipo, 2);
  poner_be(salida, 4, id, 8);
  return kCabeceraCable;
}

base::Result<std::size_t, FaltaEspacio> escribir_cabecera_puente(std::span<std::uint8_t> salida,
                                                                 std::uint8_t tipo,
                                                                 std::uint64_t id_mensaje,
                                                                 std::uint16_t indice,
                                                                 std::uint16_t total) {
  if (salida.size() < kCabeceraPuente) return base::Err{FaltaEspacio{kCabeceraPuente}};
  salida[0] = 'P';
  salida[1] = 'R';
  poner_be(salida, 2, tipo, 2);
  poner_be(salida, 4, id_mensaje, 8);
  poner_be(salida, 12, indice, 2);
  poner_be(salida, 14, total, 2);
  return kCabeceraPuente;
}

std::optional<std::vector<std::vector<std::uint8_t>>> trocear_puente(
    std::uint8_t tipo, std::uint64_t id_mensaje, std::span<const std::uint8_t> datos) {
  // Rounds up: one byte more than `kCargaMaxima` makes two datagrams. Empty data still makes one,
  // with a header and no payload, so the receiver gets a message to complete.
  const std::size_t total = datos.empty() ? 1 : (datos.size() + kCargaMaxima - 1) / kCargaMaxima;
  // Refused before anything is allocated and before index and total are narrowed to 16 bits; the
  // limit must itself fit in them.
  if (total > kDatagramasMaximos) return std::nullopt;
  std::vector<std::vector<std::uint8_t>> datagramas;
  datagramas.reserve(total);
  for (std::size_t i = 0; i < total; ++i) {
    const std::size_t desde = i * kCargaMaxima;
    // Full payloads except perhaps the last, which takes what is left.
    const std::size_t k = std::min(kCargaMaxima, datos.size() - desde);
    std::vector<std::uint8_t> d(kCabeceraPuente + k);
    (void)escribir_cabecera_puente(d, tipo, id_mensaje, static_cast<std::uint16_t>(i),
                                   static_cast<std::uint16_t>(total));
    std::copy_n(datos.begin() + static_cast<long>(desde), k, d.begin() + kCabeceraPuente);
    datagramas.push_back(std::move(d));
  }
  return datagramas;
}

namespace {

struct CabeceraPuente {
  std::uint16_t tipo;
  std::uint64_t id_mensaje;
  std::uint16_t indice;
  std::uint16_t total;
};

std::optional<CabeceraPuente> leer_cabecera(std::span<const std::uint8_t> d) {
  // The size test comes first, so the reads of the header stay in bounds.
  if (d.size() < kCabeceraPuente || d[0] != 'P' || d[1] != 'R') return std::nullopt;
  return CabeceraPuente{static_cast<std::uint16_t>(leer_be(d, 2, 2)), leer_be(d, 4, 8),
                        static_cast<std::uint16_t>(leer_be(d, 12, 2)),
                        static_cast<std::uint16_t>(leer_be(d, 14, 2))};
}

// Compares all 16 bits: 0x0101 is unknown, not taken for 1.
bool tipo_conocido(std::uint16_t tipo) { return tipo >= 1 && tipo <= 3; }

bool total_valido(std::uint16_t total) { return total >= 1 && total <= kDatagramasMaximos; }

}  // namespace

// Pass the same output contents on each call until `Completo`: each payload is appended at
// `longitud`, and the earlier ones exist nowhere else.
Absorcion ArmadorPuente::absorber(std::span<const std::uint8_t> datagrama,
                                  std::span<std::uint8_t> salida) {
  // 1, 2: not ours; the state stays as it was.
  const auto c = leer_cabecera(datagrama);
  if (!c || !tipo_conocido(c->tipo)) return Descartado{};
  // 3: a bad count ends any assembly.
  if (!total_valido(c->total)) {
    activo = false;
    return Descartado{};
  }
  // 4: index 0 always starts over.
  if (c->indice == 0) {
    *this = {.id_mensaje = c->id_mensaje,
             .longitud = 0,
             .siguiente = 0,
             .total = c->total,
             .tipo = c->tipo,
             .activo = true};
  } else if (!activo) {
    // A later piece of a message whose start was not seen, or whose assembly has already ended.
    return Descartado{};
  }
  // 5: anything but the next datagram of this message ends it.
  if (c->tipo != tipo || c->id_mensaje != id_mensaje || c->total != total ||
      c->indice != siguiente) {
    activo = false;
    return Descartado{};
  }
  // 6, 7: copy the payload, whatever its length, if it fits (also when the
  // caller offers a smaller output than before).
  const auto carga = datagrama.subspan(kCabeceraPuente);
  // The first test keeps the subtraction from wrapping. With 100 bytes held and an output of 150,
  // a payload of 60 exceeds the 50 left and overflows.
  if (longitud > salida.size() || carga.size() > salida.size() - longitud) {
    activo = false;
    return Desborde{};
  }
  std::copy(carga.begin(), carga.end(), salida.begin() + static_cast<long>(longitud));
  longitud += carga.size();
  // The index was just found equal to `siguiente`, so this advances by one; a total of 3 completes
  // after index 2.
  siguiente = static_cast<std::uint16_t>(c->indice + 1);
  // 8
  if (siguiente == total) {
    // Late repeats of non-zero indices are now discarded until an index 0 starts a new assembly.
    activo = false;
    return Completo{tipo, id_mensaje, longitud};
  }
  return Pendiente{};
}

}  // namespace format::cable
