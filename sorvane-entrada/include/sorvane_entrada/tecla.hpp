#pragma once
// The key event applications see, with the window shell's key mapped onto
// it: a named key by its one-byte code, or the character a key types.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "shell/key.hpp"

namespace sorvane_entrada {

// The shell already speaks the one-byte named-key codes; applications use
// the same table.
using TeclaNombrada = shell::TeclaNombrada;

struct Nombrada {
  TeclaNombrada code = TeclaNombrada::Other;
  bool operator==(const Nombrada&) const = default;
};
struct Caracter {
  std::string text;
  bool operator==(const Caracter&) const = default;
};
using Tecla = std::variant<Nombrada, Caracter>;

struct Modifiers {
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool meta = false;  // the logo key
  bool operator==(const Modifiers&) const = default;
};

// "Modifiers { shift: false, ctrl: true, alt: false, meta: false }"
std::string debug_form(const Modifiers& m);

enum class EstadoTecla : std::uint8_t { Pressed = 0, Released = 1 };

struct KeyEvent {
  Tecla key;
  std::optional<std::string> text;
  Modifiers modifiers;
  EstadoTecla state = EstadoTecla::Pressed;
  bool repeat = false;  // the platform's repeat, or a software repeat
  bool operator==(const KeyEvent&) const = default;
};

Modifiers desde_shell(const shell::Modifiers& m);

// A character key keeps its text; every named key outside the table, an
// unidentified and a dead key give code 32.
Tecla tecla_de_plataforma(const shell::KeyInput& key);

// The key is a character whose first character is `c`, ASCII case ignored.
bool key_is_char(const Tecla& key, char c);

}  // namespace sorvane_entrada
