/*
 * Translates the shell's keys and modifiers into the application's own types, and offers a
 * character test for matching shortcuts.
 */
#include "sorvane_entrada/tecla.hpp"

#include <fmt/format.h>

namespace sorvane_entrada {

std::string debug_form(const Modifiers& m) {
  return fmt::format("Modifiers {{ shift: {}, ctrl: {}, alt: {}, meta: {} }}", m.shift, m.ctrl,
                     m.alt, m.meta);
}

Modifiers desde_shell(const shell::Modifiers& m) {
  return Modifiers{m.shift, m.ctrl, m.alt, m.logo};
}

Tecla tecla_de_plataforma(const shell::KeyInput& key) {
  switch (key.key.kind) {
    case shell::LogicalKey::Kind::Character:
      return Caracter{key.key.value};
    case shell::LogicalKey::Kind::Named:
      return Nombrada{key.key.named};
    case shell::LogicalKey::Kind::Unidentified:
    // Both kinds fall through to Other, whatever named code or text the key carries.
    case shell::LogicalKey::Kind::Dead:
      break;
  }
  return Nombrada{TeclaNombrada::Other};
}

bool key_is_char(const Tecla& key, char c) {
  const auto* ch = std::get_if<Caracter>(&key);
  if (ch == nullptr || ch->text.empty()) return false;
  // Folds only A to Z and ignores the locale. Just the first byte is compared, so later text does
  // not matter and an ASCII c never matches a multi-byte UTF-8 character.
  auto lower = [](char x) { return (x >= 'A' && x <= 'Z') ? static_cast<char>(x - 'A' + 'a') : x; };
  return lower(ch->text.front()) == lower(c);
}

}  // namespace sorvane_entrada
