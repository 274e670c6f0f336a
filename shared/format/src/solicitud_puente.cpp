/*
 * Writes and reads bridge requests and responses as flat bytes: a fixed start, texts with 16-bit
 * lengths, and a body that runs to the end. The writers check all sizes before touching the
 * output, because the helpers do not. The readers return nothing on malformed input.
 */
#include "format/solicitud_puente.hpp"

#include <algorithm>
#include <limits>

#include "base/text.hpp"
#include "big_endian.hpp"

namespace format::cable {

namespace {

constexpr std::size_t kTextoMaximo = std::numeric_limits<std::uint16_t>::max();

// Appends at `en`: the 16-bit length and the bytes of a text.
std::size_t poner_texto(std::span<std::uint8_t> b, std::size_t en, std::string_view t) {
  // Needs `en` + 2 + `t.size()` bytes of room and a text of at most `kTextoMaximo`, or the length
  // would be cut.
  poner_be(b, en, t.size(), 2);
  std::copy(t.begin(), t.end(), b.begin() + static_cast<long>(en + 2));
  return en + 2 + t.size();
}

// Reads at `en` a 16-bit length and that many bytes of UTF-8; `en` moves
// past them.
std::optional<std::string_view> leer_texto(std::span<const std::uint8_t> b, std::size_t& en) {
  // Unsigned, so `en` must not pass the end. The readers' minimum sizes ensure that at first, and
  // `en` then moves only over checked bytes.
  if (b.size() - en < 2) return std::nullopt;
  const std::size_t n = leer_be(b, en, 2);
  if (b.size() - en - 2 < n) return std::nullopt;
  std::string_view t(reinterpret_cast<const char*>(b.data() + en + 2), n);
  if (!base::is_valid_utf8(t)) return std::nullopt;
  en += 2 + n;
  return t;
}

}  // namespace

base::Result<std::size_t, FaltaEspacio> escribir_solicitud_puente(std::span<std::uint8_t> salida,
                                                                  const SolicitudPuente& s) {
  if (s.texto_a.size() > kTextoMaximo || s.texto_b.size() > kTextoMaximo) {
    // Zero is no size to retry with: a text too long for its length field fits no output.
    return base::Err{FaltaEspacio{0}};
  }
  // One byte of method and two lengths of 2. Texts of 2 and 1 bytes with a body of 4 need 12.
  const std::size_t n = 5 + s.texto_a.size() + s.texto_b.size() + s.cuerpo.size();
  if (salida.size() < n) return base::Err{FaltaEspacio{n}};
  salida[0] = s.metodo;
  std::size_t en = poner_texto(salida, 1, s.texto_a);
  en = poner_texto(salida, en, s.texto_b);
  std::copy(s.cuerpo.begin(), s.cuerpo.end(), salida.begin() + static_cast<long>(en));
  return n;
}

std::optional<SolicitudPuente> leer_solicitud_puente(std::span<const std::uint8_t> datagrama) {
  // The least a request can be: the method and two empty texts.
  if (datagrama.size() < 5) return std::nullopt;
  SolicitudPuente s;
  s.metodo = datagrama[0];
  if (s.metodo < 1 || s.metodo > 5) return std::nullopt;
  std::size_t en = 1;
  auto a = leer_texto(datagrama, en);
  if (!a) return std::nullopt;
  auto b = leer_texto(datagrama, en);
  if (!b) return std::nullopt;
  s.texto_a = *a;
  s.texto_b = *b;
  // The body may be empty. It points into `datagrama`, which must outlive the result.
  s.cuerpo = datagrama.subspan(en);
  return s;
}

base::Result<std::size_t, FaltaEspacio> escribir_respuesta_puente(std::span<std::uint8_t> salida,
                                                                  const RespuestaPuente& r) {
  if (r.texto.size() > kTextoMaximo) return base::Err{FaltaEspacio{0}};
  // Two bytes of code and two of text length.
  const std::size_t n = 4 + r.texto.size() + r.cuerpo.size();
  if (salida.size() < n) return base::Err{FaltaEspacio{n}};
  poner_be(salida, 0, r.codigo, 2);
  const std::size_t en = poner_texto(salida, 2, r.texto);
  std::copy(r.cuerpo.begin(), r.cuerpo.end(), salida.begin() + static_cast<long>(en));
  return n;
}

std::optional<RespuestaPuente> leer_respuesta_puente(std::span<const std::uint8_t> datagrama) {
  if (datagrama.size() < 4) return std::nullopt;
  std::size_t en = 2;
  auto t = leer_texto(datagrama, en);
  if (!t) return std::nullopt;
  // The code is taken as it comes, with no range check; the body again points into `datagrama`.
  return RespuestaPuente{static_cast<std::uint16_t>(leer_be(datagrama, 0, 2)), *t,
                         datagrama.subspan(en)};
}

}  // namespace format::cable
