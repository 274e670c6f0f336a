// Seeding the wheel direction: the desktop rule, the two directions of a
// configuration record, and the seeding itself over a temporary
// configuration home (read at start, followed through the watcher, done
// once). The seeding is once per process, so it has a test binary of its own.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "sorvane_entrada/rueda.hpp"
#include "sorvane_ui/eventloop/switches.hpp"
#include "sorvane_ui/rueda.hpp"
#include "vesk_config/config.hpp"

namespace sorvane_ui::rueda {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sorvane_entrada::PoliticaRueda;

TEST(ReglaDelEscritorio, APartNamedLustefMeansTheDesktopAppliesTheWheel) {
  struct Case {
    const char* name;
    eventloop::Raw value;
    bool applies;
  };
  const Case cases[] = {
      {"second part in capitals with spaces around it", " x:  LUSTEF ", true},
      {"alone", "lustef", true},
      {"mixed case first part", "Lustef:GNOME", true},
      {"tab and newline are white space", "GNOME:\tlustef\n", true},
      {"one more letter after it", "lustefx", false},
      {"one more digit before it", "1lustef", false},
      {"a letter inside a longer part", "x:lustef x", false},
      {"empty parts only", "::", false},
      {"empty", "", false},
      {"unset", std::nullopt, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(eventloop::escritorio_incluye(c.value, "lustef"), c.applies) << c.name;
}

TEST(DeConfig, NaturalTrimmedAndExactCaseSelectsNatural) {
  struct Case {
    const char* name;
    const char* raton;
    const char* touchpad;
    PoliticaRueda expected;
  };
  const Case cases[] = {
      {"defaults are classic", "", "", {false, false}},
      {"mouse natural", "natural", "", {true, false}},
      {"touchpad natural, trimmed", "clasico", " natural\n", {false, true}},
      {"capitals are not natural", "Natural", "NATURAL", {false, false}},
      {"other natural names are not read here", "reverso", "invertido", {false, false}},
  };
  for (const Case& c : cases) {
    vesk_config::VeskConfig config;
    config.entrada.rueda_raton = c.raton;
    config.entrada.rueda_touchpad = c.touchpad;
    EXPECT_EQ(de_config(config), c.expected) << c.name;
  }
}

void escribir(const fs::path& file, const std::string& text) {
  // Through a rename, as editors and the library's own save do.
  const fs::path tmp = file.string() + ".tmp";
  std::ofstream(tmp) << text;
  fs::rename(tmp, file);
}

bool espera_politica(PoliticaRueda want) {
  for (int i = 0; i < 100; ++i) {
    if (sorvane_entrada::politica_rueda() == want) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST(SembrarPoliticaRueda, ReadsTheConfigurationThenFollowsItOnce) {
  std::string templ = (fs::temp_directory_path() / "rueda-XDG-XXXXXX").string();
  const fs::path home = ::mkdtemp(templ.data());
  const fs::path dir = home / "vesk";
  fs::create_directories(dir);
  escribir(dir / "config.json", R"({"entrada": {"rueda_raton": "natural"}})");
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  ::unsetenv("XDG_CURRENT_DESKTOP");
  ASSERT_FALSE(la_sesion_ya_aplica_la_rueda());

  sembrar_politica_rueda();
  EXPECT_EQ(sorvane_entrada::politica_rueda(), (PoliticaRueda{true, false}));

  // The watcher's reload sets both directions again.
  escribir(dir / "config.json", R"({"entrada": {"rueda_touchpad": "natural"}})");
  EXPECT_TRUE(espera_politica({false, true})) << "the change never reached the policy";
  // The context layer is watched too, and lies above the user's file.
  escribir(dir / "context.json", R"({"entrada": {"rueda_raton": " natural "}})");
  EXPECT_TRUE(espera_politica({true, true})) << "the context layer never reached the policy";
  // A file that does not read gives the defaults: classic for both.
  escribir(dir / "context.json", R"({"entrada": {"rueda_raton": 7}})");
  EXPECT_TRUE(espera_politica({false, false})) << "a bad file must give the defaults";

  // A second seeding reads nothing.
  escribir(dir / "context.json", R"({"entrada": {"rueda_raton": "natural"}})");
  EXPECT_TRUE(espera_politica({true, true}));
  sorvane_entrada::fijar_politica_rueda(false, false);
  sembrar_politica_rueda();
  EXPECT_EQ(sorvane_entrada::politica_rueda(), (PoliticaRueda{false, false}));
  fs::remove_all(home);
}

}  // namespace
}  // namespace sorvane_ui::rueda
