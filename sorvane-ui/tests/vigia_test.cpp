// The watchdog's per-site rule, its texts and the short site names.

#include <gtest/gtest.h>

#include <thread>

#include <fmt/format.h>

#include "sorvane_ui/eventloop/timing.hpp"
#include "sorvane_ui/eventloop/vigia.hpp"

namespace sorvane_ui::eventloop::vigia {
namespace {

// Checks which slow calls produce a warning and the exact text of each. A table keeps a count and
// a worst time per site, so the calls in a test build on each other and their order matters. The
// first tests use a table of their own; the cold-cache test goes through the per-thread one and
// reads standard error. The rest cover site names and the timing milestones, which depend on an
// environment variable.
TEST(Vigia, UpdateSiteWarnsAtItsFirstSlowCallThenOnlyAtANewWorst) {
  Vigia v;
  struct Step {
    double ms;
    std::optional<std::string> expected;
  };
  const Step steps[] = {
      {50, std::nullopt},
      {100,
       "sorvane: update bloqueó el hilo de UI 100 ms (src/x.cpp:7) — el trabajo pesado va a un "
       "worker (ver COMPUTO-FUERA-DEL-HILO-UI.md)"},
      {90, std::nullopt},  // below the threshold: not counted
      {100, std::nullopt},
      {240.4, "sorvane: update bloqueó el hilo de UI 240 ms (src/x.cpp:7) — peor de 3 veces en este sitio"},
  };
  // Reaching the threshold counts as slow. The second 100 is counted but silent, being no worse
  // than the first; 240.4 is the third slow call and a new worst, hence "peor de 3".
  for (const Step& s : steps) EXPECT_EQ(v.registrar("src/x.cpp:7", s.ms, 100), s.expected) << s.ms;
  EXPECT_EQ(v.sitio("src/x.cpp:7")->lentas, 3u);
  // Another site has its own first text.
  EXPECT_NE(v.registrar("src/y.cpp:9", 120, 100), std::nullopt);
  // A threshold of 0 or less says nothing.
  EXPECT_EQ(v.registrar("src/z.cpp:1", 1000, 0), std::nullopt);
  // A disabled threshold leaves no entry for the site either.
  EXPECT_EQ(v.sitio("src/z.cpp:1"), nullptr);
}

// The frame rate is 1000 divided by the time: 20 ms gives 50 fps, 40 ms gives 25.
TEST(Vigia, ViewTexts) {
  Vigia v;
  EXPECT_EQ(v.registrar_vista("view()", 20, 16.6),
            "sorvane: view() tardó 20.0 ms y corre en CADA cuadro — si la ventana repinta en "
            "continuo, eso es un techo de 50 fps; el trabajo pesado se precomputa en `update` o va "
            "a un worker (ver COMPUTO-FUERA-DEL-HILO-UI.md)");
  EXPECT_EQ(v.registrar_vista("view()", 40, 16.6),
            "sorvane: view() tardó 40.0 ms (techo 25 fps) — peor de 2 cuadros");
}

TEST(Vigia, FirstSlowViewOfAThreadOnlyGetsTheColdCacheNotice) {
  // A fresh thread: its own table and first-view flag.
  std::thread([] {
    testing::internal::CaptureStderr();
    vista_medida("view()", 10, 16.6);  // fast: nothing, flag kept
    // Uses up the first-view notice and stays out of the site's count.
    vista_medida("view()", 16.6, 16.6);  // equal to the threshold is slow
    vista_medida("view()", 20, 16.6);
    vista_medida("view()", 18, 16.6);
    vista_medida("view()", 30, 16.6);
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(out.find("el primer view() tardó 16.6 ms — incluye cachés frías"), std::string::npos);
    EXPECT_NE(out.find("view() tardó 20.0 ms y corre en CADA cuadro"), std::string::npos);
    // 18 is slow but no worse than 20, so it is counted without a text. That makes 20, 18 and 30
    // the three slow views.
    EXPECT_EQ(out.find("18.0"), std::string::npos);
    EXPECT_NE(out.find("view() tardó 30.0 ms (techo 33 fps) — peor de 3 cuadros"), std::string::npos);
    EXPECT_FALSE(PRIMER_VIEW());
    EXPECT_EQ(VIGIA().sitio("view()")->lentas, 3u);
  }).join();
}

TEST(Vigia, ShortNameCutsAfterTheLastSorvaneUi) {
  EXPECT_EQ(nombre_corto("/a/sorvane-ui/b/sorvane-ui/src/eventloop/runtime.hpp"),
            "src/eventloop/runtime.hpp");
  EXPECT_EQ(nombre_corto("/otro/lugar.cpp"), "/otro/lugar.cpp");
  const auto loc = base::SourceLocation::current();
  // The expected line comes from loc itself, so moving this code does not break the check.
  EXPECT_EQ(nombre_de_sitio(loc), fmt::format("tests/vigia_test.cpp:{}", loc.line()));
}

TEST(Timing, EpochMillisecondsNeverGoBelowZero) {
  // 1 s and 999,999,999 ns are 1999.999999 ms, cut to 1999 and not rounded up.
  EXPECT_EQ(epoch_ms_de(1, 999'999'999), 1999u);
  EXPECT_EQ(epoch_ms_de(-5, 0), 0u);
  EXPECT_EQ(epoch_ms_de(0, 0), 0u);
}

// An empty value switches the milestones on, since only presence counts.
TEST(Timing, MilestonesFollowThePresenceOfTheSwitchAtEveryCall) {
  unsetenv("SORVANE_TIMING");
  testing::internal::CaptureStderr();
  timing_hito("uno");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  setenv("SORVANE_TIMING", "", 1);
  testing::internal::CaptureStderr();
  timing_hito("dos");
  timing_primer_present();
  // The second call must print nothing. The first one has to be the first in this process, or the
  // line is missing from the capture.
  timing_primer_present();
  const std::string out = testing::internal::GetCapturedStderr();
  unsetenv("SORVANE_TIMING");
  EXPECT_EQ(out.rfind("[sorvane-timing] dos epoch_ms=", 0), 0u) << out;
  const auto first = out.find("[sorvane-timing] primer-present epoch_ms=");
  ASSERT_NE(first, std::string::npos);
  // The name starts 17 characters into the line, so searching from 20 skips this one and finds
  // only a repeat.
  EXPECT_EQ(out.find("primer-present", first + 20), std::string::npos);
}

}  // namespace
}  // namespace sorvane_ui::eventloop::vigia
