// The text service begun on another thread before the window exists: the
// thread that takes it lays text out exactly as with one built on the spot.

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "sorvane_ui/eventloop/adelanto.hpp"

namespace sorvane_ui::eventloop {
namespace {

TEST(Adelanto, TheTypesetterBegunAheadLaysOutAsOneBuiltHere) {
  adelanto::empezar_tipografia();
  adelanto::empezar_tipografia();  // started once
  sorvane_text::Typesetter ahead = adelanto::tipografia();
  sorvane_text::Typesetter here;
  EXPECT_EQ(ahead.monospace_stack(), here.monospace_stack());
  EXPECT_EQ(ahead.hay_fuente_de_emoji(), here.hay_fuente_de_emoji());

  struct Caso {
    std::string_view texto;
    std::optional<std::string_view> familia;
    std::optional<float> ancho;
  };
  const Caso casos[] = {
      {"Taladro percutor", std::nullopt, std::nullopt},
      {"en tu mano · ⏰ vencido", std::nullopt, std::nullopt},
      {"una línea que no cabe en ochenta puntos", std::nullopt, 80.0f},
      {"0123 {mono}", "Liberation Mono", std::nullopt},
  };
  for (const Caso& c : casos) {
    const auto a = ahead.layout(c.texto, 14, c.ancho, 0, 1.2f, false, c.familia, 400, false, false, 0, 0);
    const auto b = here.layout(c.texto, 14, c.ancho, 0, 1.2f, false, c.familia, 400, false, false, 0, 0);
    EXPECT_EQ(a.lines(), b.lines()) << c.texto;
    EXPECT_FALSE(a.lines().empty()) << c.texto;
  }
}

}  // namespace
}  // namespace sorvane_ui::eventloop
