#pragma once
// The desktop-wide configuration record. Every field carries its default as
// its initialiser, so `VeskConfig{}` is the default configuration; the JSON
// keys are the field names. The readers and the writer share one field table
// per record (src/schema.hpp), so the keys are spelt in one place only.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "base/result.hpp"
#include "vesk_config/error.hpp"

namespace vesk_config {

std::string default_theme_variant();
std::string default_accent();
std::string default_lang();
std::map<std::string, bool> default_modules();

// The layers that may have a file of their own. `System` has none here.
enum class Layer { System, User, Context };

struct LlmSettings {
  std::string backend;
  std::string model;
  std::string api_key;
  std::string endpoint;
  std::string alcance;

  // A backend (trimmed) is what makes an entry usable.
  bool is_set() const;
  bool operator==(const LlmSettings&) const = default;
};

// One named model entry; in JSON its settings stand flat beside `nombre`.
struct NamedLlm {
  std::string nombre;
  LlmSettings settings;
  bool operator==(const NamedLlm&) const = default;
};

struct VozSettings {
  std::string stt;
  std::string tts;
  std::string llamado;
  bool wake = false;
  bool manos_libres = false;

  // The call word: `llamado` trimmed, "pelto" when that is blank.
  std::string effective_llamado() const;
  bool operator==(const VozSettings&) const = default;
};

struct SemanticSettings {
  bool enabled = false;
  std::string socket;
  std::size_t dim = 0;
  bool operator==(const SemanticSettings&) const = default;
};

struct AiConfig {
  LlmSettings llm;
  std::string principal_nombre;
  std::vector<NamedLlm> ias;
  std::map<std::string, std::string> por_rol;
  std::map<std::string, std::string> por_app;
  SemanticSettings semantic;
  VozSettings voz;

  // The principal entry's name: `principal_nombre` trimmed, else "principal".
  std::string principal_label() const;
  std::vector<std::string> nombres() const;
  // nullptr when no entry has that name.
  const LlmSettings* por_nombre(std::string_view name) const;
  const LlmSettings& resolve(std::optional<std::string_view> role,
                             std::optional<std::string_view> application) const;
  std::string nombre_ia_unico(std::string_view base) const;
  std::string agregar_ia();
  std::optional<std::string> duplicar_ia(std::string_view name);
  bool eliminar_ia(std::string_view name);
  bool renombrar_ia(std::string_view name, std::string_view new_name);
  bool set_ia_campo(std::string_view name, std::string_view field, std::string_view value);
  bool hacer_principal(std::string_view name);

  bool operator==(const AiConfig&) const = default;
};

struct CuotaSettings {
  std::string certificador_bin;
  std::uint64_t historias = 0;
  bool operator==(const CuotaSettings&) const = default;
};

// The input section: the wheel direction per device.
struct EntradaConfig {
  std::string rueda_raton;
  std::string rueda_touchpad;

  bool raton_natural() const;
  bool touchpad_natural() const;
  bool operator==(const EntradaConfig&) const = default;
};

struct DrimosaSettings {
  bool reactiva = true;
  bool titila_idle = true;
  bool operator==(const DrimosaSettings&) const = default;
};

struct AgenteSettings {
  std::string perfil;
  std::optional<bool> observe;
  std::optional<bool> compositor;
  std::optional<bool> control_plane;
  std::optional<bool> deploy;
  std::optional<bool> unit_restart;
  std::optional<bool> identity_bus;
  std::optional<bool> network;
  std::optional<bool> root;
  std::string vencimiento;
  std::string sesion;
  std::uint64_t concedido_en = 0;
  bool revocado = false;
  bool exigir_firma = false;
  std::vector<std::string> autoridades;
  std::string concesion_path;
  std::vector<std::size_t> escritorios;
  std::vector<std::string> unidades;
  std::vector<std::string> deploy_origenes;
  std::vector<std::string> deploy_destinos;
  std::vector<std::string> equipos;
  bool operator==(const AgenteSettings&) const = default;
};

struct VeskConfig {
  std::string theme_variant = default_theme_variant();
  std::string accent = default_accent();
  std::string lang = default_lang();
  bool timefmt_24h = true;
  bool confirmar_destructivas = true;
  std::map<std::string, bool> modules = default_modules();
  bool dientes_outside = false;
  bool sidebar_docked = true;
  std::uint8_t pelto_opacidad = 92;
  std::string wallpaper_provider;
  std::uint32_t wallpaper_interval_hours = 6;
  std::string wallpaper_kind;
  std::string wallpaper_anim_path;
  std::string wallpaper_procedural;
  AiConfig ai;
  CuotaSettings cuota;
  EntradaConfig entrada;
  DrimosaSettings drimosa;
  AgenteSettings agente;

  bool operator==(const VeskConfig&) const = default;

  // Module switches: a module missing from the map counts as enabled.
  bool module_enabled(std::string_view name) const;
  void toggle_module(std::string_view name);

  // The record as a JSON value tree (objects keep their keys sorted).
  nlohmann::json to_json() const;

  // Reading: from a value tree (consumed) and straight from a file's bytes.
  static base::Result<VeskConfig, JsonError> from_json_value(nlohmann::json value);
  static base::Result<VeskConfig, JsonError> from_json_text(std::string_view bytes);

  // The user layer's file, and the file of any layer (none for `System`).
  static std::optional<std::filesystem::path> path();
  static std::optional<std::filesystem::path> path_for(Layer layer);

  // The effective configuration over every layer; the defaults when the
  // merged value does not read as a record. Never fails.
  static VeskConfig load();
  // One layer's file read alone, over the defaults of the record.
  static std::optional<VeskConfig> load_layer(Layer layer);

  // Sparse saves: the layer file receives only what differs from the layers
  // beneath it; saving the user layer moves the secrets into the credentials
  // file. Returns the layer file's path.
  base::Result<std::filesystem::path, ConfigError> save() const;
  base::Result<std::filesystem::path, ConfigError> save_to(Layer layer) const;
};

// "dark" → "Dark", …, after folding ASCII letters; nothing for other names.
std::optional<std::string_view> canonical_theme_name(std::string_view name);

}  // namespace vesk_config
