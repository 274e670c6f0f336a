/*
 * Compile-time tables link JSON keys to members of the configuration records, and a few templates
 * walk or search them. A type becomes a `Record` by having a `Schema` specialization, and generic
 * code then applies each entry's member pointer to an instance. `for_each_field` drives the
 * writer, while `field_index` turns a key into a position and `with_field_at` turns a position
 * back into a typed field. Positions are part of the format too, because a record may be read from
 * a JSON array, so the order of entries matters as much as their keys.
 */
#pragma once
// The field table of every record, in declaration order: the JSON key, the
// member, the name of the integer kind where there is one, and when the
// writer leaves the field out. The writer and both readers walk these
// tables, so no record has a hand-written codec of its own.

#include <cstddef>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "vesk_config/config.hpp"

namespace vesk_config::detail {

// Consulted by the writer only. A key left out reads back as the record's default, so a policy
// fits a field only where that default equals the omitted state.
enum class Omit { Never, WhenEmpty, WhenAbsent };

template <class R, class M>
struct Field {
  using Record = R;
  using Member = M;
  // A view, not a copy: the tables pass string literals, which live as long as the program.
  std::string_view key;
  M R::*member;
  // For unsigned integers and sequences of them: "u8", "u32", "u64" or
  // "usize" (u64 and usize are the same type here, so it is spelt out).
  std::string_view int_name = {};
  Omit omit = Omit::Never;
};

// Leaves `int_name` empty, so it suits members with no integers in them; the reader takes an
// integer's upper limit from that name.
template <class R, class M>
constexpr Field<R, M> field(std::string_view key, M R::*member, Omit omit = Omit::Never) {
  return {key, member, {}, omit};
}
// The name serves twice in the reader: it selects the largest accepted value and it is the type
// named in the error. It must match the member's real width, since the checked value is then cast
// to that type.
template <class R, class M>
constexpr Field<R, M> int_field(std::string_view key, M R::*member, std::string_view name,
                                Omit omit = Omit::Never) {
  return {key, member, name, omit};
}

// Declared without a body on purpose of the concept below: for a type with no specialization,
// `Schema<T>::fields` is invalid and `Record<T>` is simply false.
template <class R>
struct Schema;

template <class T>
concept Record = requires { Schema<T>::fields; };

// `read_named` picks one of these fields at run time and assigns it a string, so each member here
// must accept a `std::string`. A key `nombre` must not be added, because a named entry keeps its
// own name under that key.
template <>
struct Schema<LlmSettings> {
  // Names the wanted type in the error when the value is neither an object nor an array.
  static constexpr std::string_view expecting = "struct LlmSettings";
  static constexpr auto fields = std::tuple{
      field("backend", &LlmSettings::backend),   field("model", &LlmSettings::model),
      field("api_key", &LlmSettings::api_key),   field("endpoint", &LlmSettings::endpoint),
      field("alcance", &LlmSettings::alcance)};
};

template <>
struct Schema<VozSettings> {
  static constexpr std::string_view expecting = "struct VozSettings";
  static constexpr auto fields = std::tuple{
      field("stt", &VozSettings::stt), field("tts", &VozSettings::tts),
      field("llamado", &VozSettings::llamado), field("wake", &VozSettings::wake),
      field("manos_libres", &VozSettings::manos_libres)};
};

template <>
struct Schema<SemanticSettings> {
  static constexpr std::string_view expecting = "struct SemanticSettings";
  static constexpr auto fields = std::tuple{
      field("enabled", &SemanticSettings::enabled), field("socket", &SemanticSettings::socket),
      int_field("dim", &SemanticSettings::dim, "usize")};
};

// `ias`, `por_rol` and `por_app` vanish from the output when empty, yet they still hold their
// positions: in the array form `semantic` is the sixth element whether or not the maps have
// content.
template <>
struct Schema<AiConfig> {
  static constexpr std::string_view expecting = "struct AiConfig";
  static constexpr auto fields = std::tuple{
      field("llm", &AiConfig::llm),
      field("principal_nombre", &AiConfig::principal_nombre),
      field("ias", &AiConfig::ias, Omit::WhenEmpty),
      field("por_rol", &AiConfig::por_rol, Omit::WhenEmpty),
      field("por_app", &AiConfig::por_app, Omit::WhenEmpty),
      field("semantic", &AiConfig::semantic),
      field("voz", &AiConfig::voz)};
};

template <>
struct Schema<CuotaSettings> {
  static constexpr std::string_view expecting = "struct CuotaSettings";
  static constexpr auto fields = std::tuple{
      field("certificador_bin", &CuotaSettings::certificador_bin),
      int_field("historias", &CuotaSettings::historias, "u64")};
};

template <>
struct Schema<EntradaConfig> {
  static constexpr std::string_view expecting = "struct EntradaConfig";
  static constexpr auto fields = std::tuple{field("rueda_raton", &EntradaConfig::rueda_raton),
                                            field("rueda_touchpad", &EntradaConfig::rueda_touchpad)};
};

template <>
struct Schema<DrimosaSettings> {
  static constexpr std::string_view expecting = "struct DrimosaSettings";
  static constexpr auto fields = std::tuple{field("reactiva", &DrimosaSettings::reactiva),
                                            field("titila_idle", &DrimosaSettings::titila_idle)};
};

// The `WhenAbsent` fields have three states: absent, false and true. Absent is left out of the
// output, and the text reader also takes an explicit null as absent, so false is kept apart from
// "not stated".
template <>
struct Schema<AgenteSettings> {
  using A = AgenteSettings;
  static constexpr std::string_view expecting = "struct AgenteSettings";
  static constexpr auto fields = std::tuple{
      field("perfil", &A::perfil),
      field("observe", &A::observe, Omit::WhenAbsent),
      field("compositor", &A::compositor, Omit::WhenAbsent),
      field("control_plane", &A::control_plane, Omit::WhenAbsent),
      field("deploy", &A::deploy, Omit::WhenAbsent),
      field("unit_restart", &A::unit_restart, Omit::WhenAbsent),
      field("identity_bus", &A::identity_bus, Omit::WhenAbsent),
      field("network", &A::network, Omit::WhenAbsent),
      field("root", &A::root, Omit::WhenAbsent),
      field("vencimiento", &A::vencimiento),
      field("sesion", &A::sesion),
      int_field("concedido_en", &A::concedido_en, "u64"),
      field("revocado", &A::revocado),
      field("exigir_firma", &A::exigir_firma),
      field("autoridades", &A::autoridades),
      field("concesion_path", &A::concesion_path),
      int_field("escritorios", &A::escritorios, "usize", Omit::WhenEmpty),
      field("unidades", &A::unidades, Omit::WhenEmpty),
      field("deploy_origenes", &A::deploy_origenes, Omit::WhenEmpty),
      field("deploy_destinos", &A::deploy_destinos, Omit::WhenEmpty),
      field("equipos", &A::equipos, Omit::WhenEmpty)};
};

// The root record, where both reading and writing start. Inserting an entry in the middle shifts
// the array form: `lang` is the third element now and would become the fourth after an insertion
// above it. Appending at the end keeps existing positions.
template <>
struct Schema<VeskConfig> {
  using V = VeskConfig;
  static constexpr std::string_view expecting = "struct VeskConfig";
  static constexpr auto fields = std::tuple{
      field("theme_variant", &V::theme_variant),
      field("accent", &V::accent),
      field("lang", &V::lang),
      field("timefmt_24h", &V::timefmt_24h),
      field("confirmar_destructivas", &V::confirmar_destructivas),
      field("modules", &V::modules),
      field("dientes_outside", &V::dientes_outside),
      field("sidebar_docked", &V::sidebar_docked),
      int_field("pelto_opacidad", &V::pelto_opacidad, "u8"),
      field("wallpaper_provider", &V::wallpaper_provider),
      int_field("wallpaper_interval_hours", &V::wallpaper_interval_hours, "u32"),
      field("wallpaper_kind", &V::wallpaper_kind),
      field("wallpaper_anim_path", &V::wallpaper_anim_path),
      field("wallpaper_procedural", &V::wallpaper_procedural),
      field("ai", &V::ai),
      field("cuota", &V::cuota),
      field("entrada", &V::entrada),
      field("drimosa", &V::drimosa),
      field("agente", &V::agente)};
};

// The named entry stands flat: `nombre` beside the five settings keys.
inline constexpr std::string_view kNombre = "nombre";
// Kept apart because a named entry has no `Schema` of its own: it has dedicated read and write
// functions, and this text serves their type error.
inline constexpr std::string_view kNamedLlmExpecting = "struct NamedLlm";

template <Record R>
constexpr std::size_t field_count() {
  // `fields` is a const object, so the qualifier is stripped before the tuple's size is asked for.
  return std::tuple_size_v<std::remove_cvref_t<decltype(Schema<R>::fields)>>;
}

template <Record R, class F>
constexpr void for_each_field(F&& f) {
  // The comma fold calls `f` from left to right, which gives declaration order. Nothing `f`
  // returns can stop the walk.
  std::apply([&](const auto&... fs) { (f(fs), ...); }, Schema<R>::fields);
}

// Calls f with the field at `index` (in declaration order); false when the
// record has fewer fields.
template <Record R, class F>
constexpr bool with_field_at(std::size_t index, F&& f) {
  return std::apply(
      [&](const auto&... fs) {
        std::size_t i = 0;
        // The `||` fold stops at the first match. For index 2 in `VozSettings`, `i` is 0 and 1 for
        // `stt` and `tts`, then 2 at `llamado`, where `f` runs and the result is true. Index 5
        // matches none of the five and gives false.
        return ((i++ == index ? (f(fs), true) : false) || ...);
      },
      Schema<R>::fields);
}

// The declaration index of the field keyed `key`, compared byte for byte.
template <Record R>
constexpr std::optional<std::size_t> field_index(std::string_view key) {
  std::optional<std::size_t> found;
  std::size_t i = 0;
  for_each_field<R>([&](const auto& f) {
    // The walk cannot stop early, so the `found` test keeps the first match while `i` still counts
    // the remaining fields.
    if (!found && f.key == key) found = i;
    ++i;
  });
  return found;
}

}  // namespace vesk_config::detail
