/*
 * Binds six record types to their codec rules and then expands the codec members of each. A Reglas
 * specialisation names the error codes for writing and reading, and may add an accepted version or
 * extra checks on the value. The specialisations stay above the macro expansions because C++
 * requires an explicit specialisation to be declared before any use that would instantiate it.
 */
#include "format/tipos.hpp"

#include "registro.hpp"

namespace format::registro {

template <>
struct Reglas<tipos::Canal>
    : Textos<ErrorCodec::CanalSerializacion, ErrorCodec::CanalDeserializacion> {
  static constexpr Version version{1, ErrorCodec::CanalVersion};

  static std::optional<ErrorCodec> antes_de_escribir(const tipos::Canal& c) {
    // The limit is inclusive: a name of exactly kTechoNombre passes, one more is refused.
    if (c.nombre.size() > tipos::Canal::kTechoNombre) return ErrorCodec::CanalNombreDemasiadoLargo;
    return std::nullopt;
  }
  // Another writer may have written a longer name.
  static std::optional<ErrorCodec> invariantes(const tipos::Canal& c) {
    // Same limit as before writing, but with its own code, so a caller can tell a refused write
    // from a refused read.
    if (c.nombre.size() > tipos::Canal::kTechoNombre) return ErrorCodec::CanalNombreExcedeTecho;
    return std::nullopt;
  }
};

template <>
struct Reglas<tipos::Objeto>
    : Textos<ErrorCodec::ObjetoSerializacion, ErrorCodec::ObjetoDeserializacion> {};

template <>
struct Reglas<tipos::Manifiesto>
    : Textos<ErrorCodec::ManifiestoSerializacion, ErrorCodec::ManifiestoDeserializacion> {
  // The Manifiesto adapter in casos.hpp repeats this 7, so the two change together.
  static constexpr Version version{7, ErrorCodec::ManifiestoVersion};
};

template <>
struct Reglas<tipos::ManifiestoFirmado> : Textos<ErrorCodec::ManifiestoFirmadoSerializacion,
                                                 ErrorCodec::ManifiestoFirmadoDeserializacion> {};

template <>
struct Reglas<tipos::SuperBloque>
    : Textos<ErrorCodec::SuperBloqueSerializacion, ErrorCodec::SuperBloqueDeserializacion> {};

template <>
struct Reglas<tipos::Configuracion>
    : Textos<ErrorCodec::ConfiguracionSerializacion, ErrorCodec::ConfiguracionDeserializacion> {
  static constexpr Version version{1, ErrorCodec::ConfiguracionVersion};
};

}  // namespace format::registro

namespace format::tipos {

FORMAT_CODEC_MIEMBROS(Canal)
FORMAT_CODEC_MIEMBROS(Objeto)
FORMAT_CODEC_MIEMBROS(Manifiesto)
FORMAT_CODEC_MIEMBROS(ManifiestoFirmado)
FORMAT_CODEC_MIEMBROS(SuperBloque)
FORMAT_CODEC_MIEMBROS(Configuracion)

}  // namespace format::tipos
