// The runtime's side of the accessibility bridge on the fake shell: trees
// pushed after full frames while the platform listens, requests handled on
// the UI thread, and a request made on an older tree acted on only while its
// node is still the same object.

#include <gtest/gtest.h>

#include <chrono>

#include "app_vistas.hpp"

namespace sorvane_ui::vistas {
namespace {

using namespace std::chrono_literals;
using Accion = ::a11y::Action;

// The ids of the clickable parents of the nodes labelled `label`.
std::vector<::a11y::NodeId> padres_de(const ::a11y::TreeUpdate& t, const std::string& label) {
  std::vector<::a11y::NodeId> out;
  for (const auto& n : t.nodes) {
    if (n.label != label) continue;
    for (const auto& p : t.nodes)
      if (std::find(p.children.begin(), p.children.end(), n.id) != p.children.end() && p.clickable)
        out.push_back(p.id);
  }
  return out;
}

struct Accionar {
  PlataformaFalsa& p;
  void operator()(Accion a, ::a11y::NodeId id, std::uint64_t gen) const {
    p.handlers.action_requested({.action = a, .target = id, .generation = gen});
  }
};

TEST(A11yRuntime, ClicksReachTheModelAndAStaleClickOnAMovedIdIsDropped) {
  BancoDe<AppVistas> b;
  PlataformaFalsa& p = b.plataforma;
  Accionar accionar{p};
  std::uint64_t g1 = 0;
  std::vector<::a11y::NodeId> botones;
  b.sh->call_at(10ms, [&] {
    EXPECT_TRUE(p.arboles.empty()) << "nothing is built while the platform is off";
    p.activa = true;
    p.handlers.tree_requested();
  });
  b.sh->call_at(20ms, [&] {
    ASSERT_EQ(p.arboles.size(), 1u) << "a tree request with a retained frame pushes at once";
    g1 = p.arboles[0].generation;
    botones = padres_de(p.arboles[0], "Tomar");
    ASSERT_EQ(botones.size(), 3u);
    accionar(Accion::Click, botones[0], g1);
  });
  b.sh->call_at(30ms, [&] {
    EXPECT_EQ(b.modelo().filas, (std::vector<int>{2, 3}));
    ASSERT_EQ(p.arboles.size(), 2u) << "the frame after the message pushed its tree";
    EXPECT_NE(p.arboles[1].generation, g1);
    // The first id now shows row 2's button: a request made on the first
    // tree would press the wrong object.
    accionar(Accion::Click, botones[0], g1);
  });
  b.sh->call_at(40ms, [&] {
    EXPECT_EQ(b.modelo().filas, (std::vector<int>{2, 3}));
    EXPECT_EQ(b.modelo().recibidos.size(), 1u);
    // A node the change left alone still takes a request made on the first
    // tree; a position click is asked for the node's centre.
    accionar(Accion::Click, kIdZona, g1);
  });
  b.sh->call_at(50ms, [&] {
    ASSERT_EQ(b.modelo().recibidos.size(), 2u);
    EXPECT_EQ(b.modelo().recibidos[1], (Msg{msg::Pos{50, 20}}));
    // The current tree presses row 2.
    accionar(Accion::Click, botones[0], p.arboles.back().generation);
  });
  b.sh->call_at(60ms, [&] { EXPECT_EQ(b.modelo().filas, (std::vector<int>{3})); });
  ASSERT_TRUE(b.correr().ok());
}

TEST(A11yRuntime, RequestsThatNameNoNodeOrAnUnknownTreeAreIgnored) {
  BancoDe<AppVistas> b;
  PlataformaFalsa& p = b.plataforma;
  Accionar accionar{p};
  b.sh->call_at(10ms, [&] {
    p.activa = true;
    p.handlers.tree_requested();
  });
  b.sh->call_at(20ms, [&] {
    ASSERT_EQ(p.arboles.size(), 1u);
    const std::uint64_t g = p.arboles[0].generation;
    const auto boton = padres_de(p.arboles[0], "Tomar").at(0);
    accionar(Accion::Click, 1, g);          // the root
    accionar(Accion::Click, 999, g);        // below the list's ids
    accionar(Accion::Click, 1000 + 50, g);  // past the list
    accionar(Accion::Click, kIdFocal, g);   // nothing to press
    accionar(Accion::Click, boton, g + 7);  // a tree never pushed
  });
  b.sh->call_at(30ms, [&] {
    EXPECT_TRUE(b.modelo().recibidos.empty());
    EXPECT_EQ(p.arboles.size(), 1u);
  });
  ASSERT_TRUE(b.correr().ok());
}

TEST(A11yRuntime, FocusRequestsSetAndClearTheFocusAndTheTreeShowsIt) {
  BancoDe<AppVistas> b;
  PlataformaFalsa& p = b.plataforma;
  Accionar accionar{p};
  b.sh->call_at(10ms, [&] {
    p.activa = true;
    p.handlers.tree_requested();
  });
  b.sh->call_at(20ms, [&] {
    ASSERT_EQ(p.arboles.size(), 1u);
    EXPECT_EQ(p.arboles[0].focus, 1u);
    accionar(Accion::Focus, kIdFocal, p.arboles[0].generation);
  });
  b.sh->call_at(30ms, [&] {
    EXPECT_EQ(b.runtime.state()->focus, std::optional<std::uint64_t>{kClaveFocal});
    ASSERT_EQ(p.arboles.size(), 2u);
    EXPECT_EQ(p.arboles[1].focus, kIdFocal);
    accionar(Accion::Focus, kIdSinFoco, p.arboles[1].generation);
  });
  b.sh->call_at(40ms, [&] {
    EXPECT_EQ(b.runtime.state()->focus, std::nullopt);
    EXPECT_EQ(p.arboles.back().focus, 1u);
    EXPECT_TRUE(b.modelo().recibidos.empty()) << "focus is no message";
  });
  ASSERT_TRUE(b.correr().ok());
}

TEST(A11yRuntime, NothingIsPushedWhileThePlatformIsOffAndOldTreesAreForgotten) {
  BancoDe<AppVistas> b;
  PlataformaFalsa& p = b.plataforma;
  Accionar accionar{p};
  std::uint64_t g = 0;
  ::a11y::NodeId boton = 0;
  b.sh->call_at(10ms, [&] {
    p.activa = true;
    p.handlers.tree_requested();
  });
  b.sh->call_at(20ms, [&] {
    ASSERT_EQ(p.arboles.size(), 1u);
    g = p.arboles[0].generation;
    boton = padres_de(p.arboles[0], "Tomar").at(2);
    p.activa = false;
    p.handlers.deactivated();
    b.runtime.aplicar_mensaje(msg::Tecla{"x"});  // a full frame, unseen
  });
  b.sh->call_at(30ms, [&] {
    EXPECT_EQ(p.arboles.size(), 1u);
    p.activa = true;
    // A request on the tree from before the gap: its node looks the same,
    // but nothing tells what the platform saw in between.
    accionar(Accion::Click, boton, g);
  });
  b.sh->call_at(40ms, [&] { EXPECT_EQ(b.modelo().filas, (std::vector<int>{1, 2, 3})); });
  ASSERT_TRUE(b.correr().ok());
  EXPECT_EQ(p.adaptadores, 1);
}

// The window's place on the screen: at the first frame, then on each move
// and resize.
TEST(A11yRuntime, TheWindowFrameReachesTheAdapter) {
  BancoDe<AppVistas> b;
  b.sh->at(10ms, shell::WindowId{1}, shell::Moved{160, 130});
  b.sh->at(20ms, shell::WindowId{1}, shell::Resized{640, 400});
  ASSERT_TRUE(b.correr().ok());
  EXPECT_EQ(b.plataforma.marcos, (std::vector<::a11y::WindowFrame>{
                                     {.x = 0, .y = 0, .width = 960, .height = 540},
                                     {.x = 160, .y = 130, .width = 960, .height = 540},
                                     {.x = 160, .y = 130, .width = 640, .height = 400},
                                 }));
}

TEST(A11yRuntime, WindowFocusReachesTheAdapter) {
  BancoDe<AppVistas> b;
  b.sh->at(10ms, shell::WindowId{1}, shell::Focused{true});
  b.sh->at(20ms, shell::WindowId{1}, shell::Focused{false});
  ASSERT_TRUE(b.correr().ok());
  EXPECT_EQ(b.plataforma.focos_de_ventana, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace sorvane_ui::vistas
