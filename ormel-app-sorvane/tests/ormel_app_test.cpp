// OrmelApp's own operations beside update: the keys it answers.

#include <gtest/gtest.h>

#include "ormel_app_sorvane/app/ormel_app.hpp"

namespace app = ormel_app_sorvane::app;
namespace msg = ormel_app_sorvane::app::msg;
namespace ent = sorvane_entrada;

namespace {

// Only the message on_key returns is checked; no model is updated. A set grafo, even a default
// GrafoData, stands for the chain screen, and lista leaves it unset. Rows that omit state rely on
// KeyEvent's default not being Released: the first three expect Cerrar.
TEST(OrmelApp, OnlyAPressOfEscapeClosesTheChainScreen) {
  app::Modelo lista;
  app::Modelo cadena;
  cadena.grafo = app::GrafoData{};
  const auto escape = ent::Tecla{ent::Nombrada{ent::TeclaNombrada::Escape}};
  const struct {
    const char* name;
    ent::KeyEvent key;
    std::optional<app::Msg> message;
  } cases[] = {
      {"Escape pressed", {.key = escape}, app::Msg{msg::Cerrar{}}},
      {"Escape held (a repeat)", {.key = escape, .repeat = true}, app::Msg{msg::Cerrar{}}},
      {"Escape with a modifier", {.key = escape, .modifiers = {.ctrl = true}}, app::Msg{msg::Cerrar{}}},
      {"Escape released", {.key = escape, .state = ent::EstadoTecla::Released}, std::nullopt},
      {"another named key", {.key = ent::Tecla{ent::Nombrada{ent::TeclaNombrada::Enter}}}, std::nullopt},
      {"a character", {.key = ent::Tecla{ent::Caracter{"q"}}, .text = "q"}, std::nullopt},
  };
  // EXPECT rather than ASSERT lets the remaining rows run after one fails.
  for (const auto& c : cases) {
    // The same on both screens: Cerrar on the list changes nothing.
    EXPECT_EQ(app::OrmelApp::on_key(cadena, c.key), c.message) << c.name;
    // A failure here alone means the answer has come to depend on grafo.
    EXPECT_EQ(app::OrmelApp::on_key(lista, c.key), c.message) << c.name;
  }
}

}  // namespace
