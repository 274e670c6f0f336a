// The parse rules of the runtime's switches, over raw values.

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>

#include "sorvane_ui/eventloop/switches.hpp"

namespace sorvane_ui::eventloop {
namespace {

// Checks the parse rules by passing them raw values from tables, where nullopt is an unset
// variable and an empty string is one set to nothing. The rules take the value as an argument, so
// those tests never touch the environment. Only the last two tests set real variables, to check
// the caching and the decoding of a read. Each table row carries a name that is printed when its
// check fails.
const Raw kUnset = std::nullopt;
Raw v(const char* s) { return std::string(s); }

// The three rules part ways on the same text: "0" turns off the second and third, "off" and "no"
// turn off only the second, and being set at all satisfies the first. Matching is exact, so "OFF"
// and " off" count as on.
TEST(Switches, OnOffRules) {
  struct Case {
    const char* name;
    Raw value;
    bool presencia, on_salvo_off, set_no_cero;
  };
  const Case cases[] = {
      {"unset", kUnset, false, true, false},
      {"empty", v(""), true, true, true},
      {"zero", v("0"), true, false, false},
      {"off", v("off"), true, false, true},
      {"no", v("no"), true, false, true},
      {"off in capitals stays on", v("OFF"), true, true, true},
      {"off with a blank stays on", v(" off"), true, true, true},
      {"one", v("1"), true, true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(regla_presencia(c.value), c.presencia) << c.name;
    EXPECT_EQ(regla_on_salvo_off(c.value), c.on_salvo_off) << c.name;
    EXPECT_EQ(regla_set_no_cero(c.value), c.set_no_cero) << c.name;
  }
}

// The whole text must be a finite decimal number, otherwise the default of 100 comes back. Zero
// and negative values are valid and pass through unchanged.
TEST(Switches, MillisecondsFallBackToTheDefault) {
  struct Case {
    const char* name;
    Raw value;
    double expected;
  };
  const Case cases[] = {
      {"unset", kUnset, 100.0},
      {"empty", v(""), 100.0},
      {"plain", v("250"), 250.0},
      {"fraction and exponent", v("1.5e2"), 150.0},
      {"negative disables", v("-1"), -1.0},
      {"zero", v("0"), 0.0},
      {"leading blank", v(" 50"), 100.0},
      {"trailing blank", v("50 "), 100.0},
      {"letters", v("abc"), 100.0},
      {"hex is not decimal", v("0x10"), 100.0},
      {"infinity is not a number here", v("inf"), 100.0},
      {"nor with a plus", v("+inf"), 100.0},
      {"nor with a minus", v("-inf"), 100.0},
      {"spelt out", v("+infinity"), 100.0},
      {"a signed NaN", v("+nan"), 100.0},
      {"a negative NaN", v("-nan"), 100.0},
  };
  for (const Case& c : cases) EXPECT_EQ(regla_ms(c.value, 100.0), c.expected) << c.name;
}

// Unset, empty and "0" give no period, while malformed text gives the default of 60. "1" means the
// default too, so a period of 1 cannot be asked for. 2^64 must fall back to 60 and not wrap to 0,
// which would read as off.
TEST(Switches, PeriodRule) {
  struct Case {
    const char* name;
    Raw value;
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {
      {"unset is off", kUnset, std::nullopt},
      {"empty is off", v(""), std::nullopt},
      {"zero is off", v("0"), std::nullopt},
      {"one gives the default", v("1"), 60},
      {"two", v("2"), 2},
      {"leading plus", v("+30"), 30},
      {"lone plus", v("+"), 60},
      {"minus", v("-5"), 60},
      {"letter", v("x"), 60},
      {"two pluses", v("++3"), 60},
      {"beyond 64 bits", v("18446744073709551616"), 60},
      {"largest", v("18446744073709551615"), std::numeric_limits<std::uint64_t>::max()},
  };
  for (const Case& c : cases) EXPECT_EQ(regla_periodo(c.value, 60), c.expected) << c.name;
}

TEST(Switches, DesktopListIsTrimmedAndCaseFolded) {
  EXPECT_TRUE(escritorio_incluye(v("lustef"), "lustef"));
  EXPECT_TRUE(escritorio_incluye(v("GNOME: Lustef "), "lustef"));
  EXPECT_TRUE(escritorio_incluye(v("KDE:LUSTEF"), "lustef"));
  EXPECT_FALSE(escritorio_incluye(v("lustefx:GNOME"), "lustef"));
  EXPECT_FALSE(escritorio_incluye(v(""), "lustef"));
  EXPECT_FALSE(escritorio_incluye(kUnset, "lustef"));
}

// The first call fixes the answer for the process, so the variable must be set before anything in
// this binary calls skip_habilitado. Removing it afterwards changes nothing.
TEST(Switches, ReadOncePerProcess) {
  setenv("SORVANE_SKIP", "", 1);
  EXPECT_TRUE(skip_habilitado());
  unsetenv("SORVANE_SKIP");
  EXPECT_TRUE(skip_habilitado());
}

// The bytes 0xff and 0xfe never occur in valid UTF-8.
TEST(Switches, InvalidUnicodeCountsAsUnset) {
  setenv("SORVANE_PRUEBA_UTF8", "\xff\xfe", 1);
  EXPECT_EQ(leer_variable("SORVANE_PRUEBA_UTF8"), std::nullopt);
  unsetenv("SORVANE_PRUEBA_UTF8");
}

}  // namespace
}  // namespace sorvane_ui::eventloop
