// Operations that give some fields a meaning shared by every desktop
// program: module switches, theme names, the call word, the wheel direction
// and the AI model entries.

#include <algorithm>

#include <fmt/format.h>

#include "base/text.hpp"
#include "vesk_config/config.hpp"

namespace vesk_config {

namespace {

std::string trimmed(std::string_view s) { return std::string(base::trim_unicode(s)); }

}  // namespace

// A module the map does not mention counts as on; only a stored false switches it off.
bool VeskConfig::module_enabled(std::string_view name) const {
  const auto it = modules.find(std::string(name));
  return it == modules.end() || it->second;
}

// An unknown name counts as on, so its first toggle stores false. The next call finds that entry
// and flips it to true.
void VeskConfig::toggle_module(std::string_view name) {
  const auto [it, inserted] = modules.try_emplace(std::string(name), false);
  if (!inserted) it->second = !it->second;
}

// Case is folded for ASCII letters but spaces are not trimmed: "AURORA" gives "Aurora", while "
// aurora" gives nothing. The returned view points at a literal in the static table, so it does not
// depend on `name` staying alive.
std::optional<std::string_view> canonical_theme_name(std::string_view name) {
  static constexpr std::pair<std::string_view, std::string_view> kThemes[] = {
      {"dark", "Dark"}, {"light", "Light"}, {"aurora", "Aurora"}, {"sunset", "Sunset"}, {"orva", "Orva"}};
  const std::string folded = base::ascii_lower(name);
  for (const auto& [key, canonical] : kThemes) {
    if (folded == key) return canonical;
  }
  return std::nullopt;
}

std::string VozSettings::effective_llamado() const {
  std::string t = trimmed(llamado);
  return t.empty() ? std::string("pelto") : t;
}

bool EntradaConfig::raton_natural() const { return base::trim_unicode(rueda_raton) == "natural"; }
bool EntradaConfig::touchpad_natural() const { return base::trim_unicode(rueda_touchpad) == "natural"; }

bool LlmSettings::is_set() const { return !base::trim_unicode(backend).empty(); }

namespace {

// Returns the first exact match, or null. The pointer leads into the vector, so it must not be
// kept across an insertion or removal.
NamedLlm* entry_named(std::vector<NamedLlm>& ias, std::string_view name) {
  for (auto& e : ias) {
    if (e.nombre == name) return &e;
  }
  return nullptr;
}

const NamedLlm* entry_named(const std::vector<NamedLlm>& ias, std::string_view name) {
  for (const auto& e : ias) {
    if (e.nombre == name) return &e;
  }
  return nullptr;
}

}  // namespace

std::string AiConfig::principal_label() const {
  std::string t = trimmed(principal_nombre);
  return t.empty() ? std::string("principal") : t;
}

std::vector<std::string> AiConfig::nombres() const {
  std::vector<std::string> out{principal_label()};
  for (const auto& e : ias) out.push_back(e.nombre);
  return out;
}

// The principal's label is tested first, so an entry with the same name would be hidden by it.
// Null means no such model.
const LlmSettings* AiConfig::por_nombre(std::string_view name) const {
  if (name == principal_label()) return &llm;
  const NamedLlm* e = entry_named(ias, name);
  return e ? &e->settings : nullptr;
}

// An application's assignment wins over the role's. If it names an entry that no longer exists,
// the result is the principal `llm`; the role is not tried as a second choice.
const LlmSettings& AiConfig::resolve(std::optional<std::string_view> role,
                                     std::optional<std::string_view> application) const {
  std::string target;
  const auto app_it = application ? por_app.find(std::string(*application)) : por_app.end();
  if (app_it != por_app.end()) {
    target = app_it->second;
  } else {
    if (!role) return llm;
    const auto role_it = por_rol.find(std::string(*role));
    if (role_it == por_rol.end()) return llm;
    target = role_it->second;
  }
  if (target == principal_label() || base::trim_unicode(target).empty()) return llm;
  const NamedLlm* e = entry_named(ias, target);
  return e ? e->settings : llm;
}

// With "IA" taken the candidates are "IA 2", "IA 3" and so on. The search ends because only
// finitely many names are in use.
std::string AiConfig::nombre_ia_unico(std::string_view base_name) const {
  std::string start = trimmed(base_name);
  if (start.empty()) start = "IA";
  const std::string principal = principal_label();
  const auto free = [&](const std::string& n) { return n != principal && !entry_named(ias, n); };
  if (free(start)) return start;
  for (std::size_t counter = 2;; ++counter) {
    std::string candidate = fmt::format("{} {}", start, counter);
    if (free(candidate)) return candidate;
  }
}

std::string AiConfig::agregar_ia() {
  std::string name = nombre_ia_unico("IA");
  ias.push_back(NamedLlm{name, {}});
  return name;
}

std::optional<std::string> AiConfig::duplicar_ia(std::string_view name) {
  const LlmSettings* found = por_nombre(name);
  if (!found) return std::nullopt;
  LlmSettings copy = *found;  // copied before `ias` may grow
  std::string new_name = nombre_ia_unico(fmt::format("{} copia", name));
  ias.push_back(NamedLlm{new_name, std::move(copy)});
  return new_name;
}

// The principal cannot be removed. Roles and applications assigned to the removed entry lose their
// assignment, so an application falls back to its role's model if there is one.
bool AiConfig::eliminar_ia(std::string_view name) {
  if (name == principal_label()) return false;
  for (auto it = ias.begin(); it != ias.end(); ++it) {
    if (it->nombre != name) continue;
    ias.erase(it);
    std::erase_if(por_rol, [&](const auto& kv) { return kv.second == name; });
    std::erase_if(por_app, [&](const auto& kv) { return kv.second == name; });
    return true;
  }
  return false;
}

bool AiConfig::renombrar_ia(std::string_view name, std::string_view new_name) {
  const std::string to = trimmed(new_name);
  if (to.empty()) return false;
  const std::string principal = principal_label();
  // A name equal to the current one passes, so renaming to the same name is no clash; any other
  // name in use is refused before anything changes.
  if (to != name && (to == principal || entry_named(ias, to))) return false;
  if (name == principal) {
    principal_nombre = to;
  } else {
    NamedLlm* e = entry_named(ias, name);
    if (!e) return false;
    e->nombre = to;
  }
  // Assignments refer to models by name, so they are rewritten to follow the renamed one.
  const std::string from(name);
  for (auto* map : {&por_rol, &por_app}) {
    for (auto& [key, value] : *map) {
      if (value == from) value = to;
    }
  }
  return true;
}

bool AiConfig::set_ia_campo(std::string_view name, std::string_view field, std::string_view value) {
  LlmSettings* target = nullptr;
  if (name == principal_label()) {
    target = &llm;
  } else if (NamedLlm* e = entry_named(ias, name)) {
    target = &e->settings;
  } else {
    return false;
  }
  // Only these four fields can be set by name; `alcance` and unknown names give false. The value
  // is stored untrimmed.
  std::string* slot = nullptr;
  if (field == "backend") slot = &target->backend;
  else if (field == "model") slot = &target->model;
  else if (field == "api_key") slot = &target->api_key;
  else if (field == "endpoint") slot = &target->endpoint;
  else return false;
  *slot = std::string(value);
  return true;
}

// Swaps the principal with an entry and keeps the list's order: with principal P and entries A, B,
// C, promoting B leaves A, P, C. Assignments by name stay valid because both names still exist. A
// blank principal name becomes an entry called "principal".
bool AiConfig::hacer_principal(std::string_view name) {
  const std::string principal = principal_label();
  if (name == principal) return false;
  auto it = std::find_if(ias.begin(), ias.end(), [&](const NamedLlm& e) { return e.nombre == name; });
  if (it == ias.end()) return false;
  // Kept as an index because `erase` invalidates the iterator.
  const auto position = it - ias.begin();
  NamedLlm promoted = std::move(*it);
  ias.erase(it);
  NamedLlm old_principal{principal, std::move(llm)};
  llm = std::move(promoted.settings);
  principal_nombre = std::move(promoted.nombre);
  ias.insert(ias.begin() + position, std::move(old_principal));
  return true;
}

}  // namespace vesk_config
