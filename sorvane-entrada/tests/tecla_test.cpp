// The key mapping from the shell's keys and the small vocabulary helpers.

#include <gtest/gtest.h>

#include "sorvane_entrada/rueda.hpp"
#include "sorvane_entrada/tecla.hpp"

namespace sorvane_entrada {
namespace {

TEST(TeclaDePlataforma, MapsEveryKindOfShellKey) {
  struct Case {
    const char* name;
    shell::LogicalKey key;
    Tecla expected;
  };
  // The dead key is given Enter as its named code on purpose: the result must still be Other,
  // which shows that the kind decides and the code is ignored. The character row uses a two-byte
  // letter to check that the text is passed on whole.
  const Case cases[] = {
      {"character keeps its text", shell::LogicalKey::character("ñ"), Caracter{"ñ"}},
      {"named key keeps its code",
       shell::LogicalKey::named_key(TeclaNombrada::ArrowLeft, "ArrowLeft"),
       Nombrada{TeclaNombrada::ArrowLeft}},
      {"logo key is other", shell::LogicalKey::named_key(TeclaNombrada::Other, "Super"),
       Nombrada{TeclaNombrada::Other}},
      {"unidentified is other", shell::LogicalKey::unidentified(), Nombrada{TeclaNombrada::Other}},
      {"dead is other", shell::LogicalKey{shell::LogicalKey::Kind::Dead, TeclaNombrada::Enter, ""},
       Nombrada{TeclaNombrada::Other}},
  };
  for (const Case& c : cases) {
    shell::KeyInput in;
    in.key = c.key;
    EXPECT_EQ(tecla_de_plataforma(in), c.expected) << c.name;
  }
}

// Case is folded on both sides, so an upper-case argument works as well. Empty text and named keys
// give false, and the empty check is needed before the first character is read.
TEST(KeyIsChar, ComparesTheFirstCharacterIgnoringAsciiCase) {
  EXPECT_TRUE(key_is_char(Caracter{"C"}, 'c'));
  EXPECT_TRUE(key_is_char(Caracter{"c"}, 'C'));
  EXPECT_FALSE(key_is_char(Caracter{""}, 'c'));
  EXPECT_FALSE(key_is_char(Caracter{"x"}, 'c'));
  EXPECT_FALSE(key_is_char(Nombrada{TeclaNombrada::Enter}, 'c'));
}

TEST(Modifiers, DebugFormNamesTheRecordAndItsFields) {
  EXPECT_EQ(debug_form(Modifiers{false, true, false, true}),
            "Modifiers { shift: false, ctrl: true, alt: false, meta: true }");
  // The fourth value is the shell's logo flag, which arrives as meta.
  EXPECT_EQ(desde_shell(shell::Modifiers{true, false, false, true}),
            (Modifiers{true, false, false, true}));
}

// A capital letter or a leading space is enough to make a name unknown, as the lookup neither
// trims nor folds case.
TEST(SentidoRueda, NamesAreExactAndCaseSensitive) {
  EXPECT_EQ(sentido_desde_id("natural"), SentidoRueda::Natural);
  EXPECT_EQ(sentido_desde_id("invertida"), SentidoRueda::Natural);
  EXPECT_EQ(sentido_desde_id("clásico"), SentidoRueda::Clasico);
  EXPECT_EQ(sentido_desde_id("no_reverso"), SentidoRueda::Clasico);
  EXPECT_EQ(sentido_desde_id("Natural"), std::nullopt);
  EXPECT_EQ(sentido_desde_id(" natural"), std::nullopt);
  // The policy is global to the process, so it is set back to classic for both devices at the end;
  // otherwise later tests in the same run would see a natural mouse.
  fijar_politica_rueda(true, false);
  EXPECT_EQ(politica_rueda(), (PoliticaRueda{true, false}));
  fijar_politica_rueda(false, false);
}

}  // namespace
}  // namespace sorvane_entrada
