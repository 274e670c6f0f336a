// The record's defaults, its JSON form and the section operations.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "vesk_config/config.hpp"

namespace vesk_config {
namespace {

using nlohmann::json;

// Checks the JSON form of a default record, its round trip through both readers, and the edits
// that act on one section at a time. keys_of lists the keys in the order nlohmann::json iterates
// them, which is sorted, so the expected lists stand in byte order and a key that appears or
// vanishes fails the comparison. The tests share no records, but inside a test the calls build on
// one another: an expectation often holds only because of the edits above it.
std::vector<std::string> keys_of(const json& o) {
  std::vector<std::string> out;
  for (const auto& [k, v] : o.items()) out.push_back(k);
  return out;
}

TEST(Defaults, DefaultRecordWrittenAsJson) {
  const json j = VeskConfig{}.to_json();
  EXPECT_EQ(keys_of(j), (std::vector<std::string>{
                            "accent", "agente", "ai", "confirmar_destructivas", "cuota", "dientes_outside",
                            "drimosa", "entrada", "lang", "modules", "pelto_opacidad", "sidebar_docked",
                            "theme_variant", "timefmt_24h", "wallpaper_anim_path", "wallpaper_interval_hours",
                            "wallpaper_kind", "wallpaper_procedural", "wallpaper_provider"}));
  // The lists of named entries and of assignments are absent here because they are empty in a
  // default record.
  EXPECT_EQ(keys_of(j["ai"]), (std::vector<std::string>{"llm", "principal_nombre", "semantic", "voz"}));
  EXPECT_EQ(keys_of(j["agente"]),
            (std::vector<std::string>{"autoridades", "concedido_en", "concesion_path", "exigir_firma", "perfil",
                                      "revocado", "sesion", "vencimiento"}));
  // Unlike the sequences that disappear when empty, this one is written as an empty array.
  EXPECT_TRUE(j["agente"]["autoridades"].is_array());
  EXPECT_TRUE(j["agente"]["autoridades"].empty());
  EXPECT_EQ(j["modules"], json::parse(R"({"fesko":true,"lustef":true,"pelto":true,"pomvert":true,
                                          "trelio":true,"vemla":true})"));
  EXPECT_EQ(j["theme_variant"], "aurora");
  EXPECT_EQ(j["accent"], "gormid");
  EXPECT_EQ(j["lang"], "es-PE");
  EXPECT_EQ(j["pelto_opacidad"], 92);
  // nlohmann::json calls a signed and an unsigned 92 equal, so the comparison above cannot tell
  // them apart and the stored type needs its own check.
  EXPECT_TRUE(j["pelto_opacidad"].is_number_unsigned());
  EXPECT_EQ(j["wallpaper_interval_hours"], 6);
  EXPECT_EQ(j["drimosa"], json::parse(R"({"reactiva":true,"titila_idle":true})"));
  EXPECT_EQ(j["timefmt_24h"], true);
  EXPECT_EQ(j["sidebar_docked"], true);
  EXPECT_EQ(j["dientes_outside"], false);
}

TEST(Defaults, WrittenTextListsKeysInByteOrder) {
  const std::string text = VeskConfig{}.to_json().dump();
  EXPECT_LT(text.find("\"accent\""), text.find("\"agente\""));
  EXPECT_LT(text.find("\"agente\""), text.find("\"ai\""));
  // These two names first differ at "c" against "v", late in the word, so the order must come from
  // the whole key.
  EXPECT_LT(text.find("\"wallpaper_procedural\""), text.find("\"wallpaper_provider\""));
}

TEST(Defaults, OptionalBooleansWrittenOnlyWhenPresent) {
  VeskConfig c;
  EXPECT_FALSE(c.to_json()["agente"].contains("observe"));
  // An explicit false is not the same as unset: it has to reach the JSON, while an unset value
  // leaves no key.
  c.agente.observe = false;
  c.agente.root = true;
  const json a = c.to_json()["agente"];
  EXPECT_EQ(a["observe"], false);
  EXPECT_EQ(a["root"], true);
  EXPECT_FALSE(a.contains("network"));
}

TEST(Defaults, SequencesAndMapsLeftOutWhenEmpty) {
  VeskConfig c;
  // The five strings fill the settings by position, so "k" in third place is the api_key checked
  // below; reordering the fields would break this initializer.
  c.ai.ias.push_back({"B", {"be", "mo", "k", "ep", "al"}});
  c.ai.por_rol["chat"] = "B";
  c.agente.escritorios = {3, 1};
  const json j = c.to_json();
  ASSERT_EQ(j["ai"]["ias"].size(), 1u);
  EXPECT_EQ(keys_of(j["ai"]["ias"][0]),
            (std::vector<std::string>{"alcance", "api_key", "backend", "endpoint", "model", "nombre"}));
  EXPECT_EQ(j["ai"]["ias"][0]["nombre"], "B");
  EXPECT_EQ(j["ai"]["ias"][0]["api_key"], "k");
  EXPECT_EQ(j["ai"]["por_rol"], json::parse(R"({"chat":"B"})"));
  EXPECT_FALSE(j["ai"].contains("por_app"));
  // The sequence keeps its insertion order; it is not sorted to [1,3].
  EXPECT_EQ(j["agente"]["escritorios"], json::parse("[3,1]"));
  EXPECT_FALSE(j["agente"].contains("unidades"));
}

TEST(Defaults, EmptyObjectReadsAsDefault) {
  EXPECT_EQ(VeskConfig::from_json_value(json::object()).value(), VeskConfig{});
  EXPECT_EQ(VeskConfig::from_json_text("{}").value(), VeskConfig{});
}

TEST(Defaults, WriteThenReadIsIdentity) {
  VeskConfig c;
  c.lang = "en";
  c.pelto_opacidad = 255;
  // Reading must replace the default module map, not merge into it: otherwise the other five
  // default modules would come back and the records would differ.
  c.modules = {{"pelto", false}};
  c.ai.ias = {{"A", {"b", "", "", "", "x"}}, {"B", {}}};
  c.ai.por_app = {{"app", "A"}};
  // This is 2^64 - 1, which neither a signed 64-bit integer nor a double holds exactly, so a
  // conversion through either would break the round trip.
  c.ai.semantic.dim = 18446744073709551615ull;
  c.cuota.historias = 7;
  c.entrada.rueda_raton = "natural";
  c.agente.observe = true;
  // The repeated 3 shows that duplicates and order both survive.
  c.agente.escritorios = {3, 1, 3};
  c.agente.equipos = {"x"};
  EXPECT_EQ(VeskConfig::from_json_value(c.to_json()).value(), c);
  EXPECT_EQ(VeskConfig::from_json_text(c.to_json().dump(2)).value(), c);
}

// ---- section operations ----

TEST(Sections, ModuleSwitches) {
  VeskConfig c;
  EXPECT_TRUE(c.module_enabled("lustef"));
  c.modules.erase("lustef");
  // A module missing from the map counts as enabled.
  EXPECT_TRUE(c.module_enabled("lustef"));
  // The toggle starts from the effective state, so a missing entry, which reads as enabled, is
  // stored as false.
  c.toggle_module("lustef");
  EXPECT_EQ(c.modules.at("lustef"), false);
  EXPECT_FALSE(c.module_enabled("lustef"));
  c.toggle_module("lustef");
  EXPECT_TRUE(c.modules.at("lustef"));
}

TEST(Sections, CanonicalThemeName) {
  // Only ASCII case is ignored and the whole name must match: " dark" is not trimmed, "Darkness"
  // is not cut to a known prefix, and the UTF-8 bytes C3 81 (an accented capital A) do not fold to
  // "A".
  const struct {
    std::string in;
    std::optional<std::string_view> out;
  } cases[] = {
      {"DARK", "Dark"},    {"ORVA", "Orva"},      {"light", "Light"}, {"Aurora", "Aurora"},
      {"sUnSeT", "Sunset"}, {" dark", std::nullopt}, {"Darkness", std::nullopt},
      {"\xC3\x81URORA", std::nullopt}, {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(canonical_theme_name(c.in), c.out) << c.in;
}

TEST(Sections, CallWordAndWheelDirection) {
  // A call word that is blank after trimming falls back to the default word.
  EXPECT_EQ((VozSettings{.llamado = "  "}).effective_llamado(), "pelto");
  EXPECT_EQ((VozSettings{.llamado = " hola "}).effective_llamado(), "hola");
  // The value is trimmed, the ideographic space U+3000 included, and then compared exactly, so a
  // capital letter or a second word makes it not natural.
  const struct {
    std::string value;
    bool natural;
  } cases[] = {{"natural", true}, {"natural\n", true}, {"\u3000natural ", true}, {"Natural", false},
               {"natural scroll", false}, {"", false}, {"reverso", false}};
  for (const auto& c : cases) {
    EXPECT_EQ((EntradaConfig{c.value, ""}).raton_natural(), c.natural) << c.value;
    EXPECT_EQ((EntradaConfig{"", c.value}).touchpad_natural(), c.natural) << c.value;
    // Each device reads its own field: a natural touchpad leaves the mouse unaffected.
    EXPECT_FALSE((EntradaConfig{"", c.value}).raton_natural());
  }
}

TEST(Sections, LlmIsSetByBackendOnly) {
  EXPECT_FALSE((LlmSettings{.backend = "  ", .model = "m"}).is_set());
  EXPECT_TRUE((LlmSettings{.backend = "x"}).is_set());
}

TEST(Sections, AddAndNameEntries) {
  AiConfig ai;
  // The principal comes first in the list and goes by "principal" while it has no name.
  EXPECT_EQ(ai.nombres(), std::vector<std::string>{"principal"});
  EXPECT_EQ(ai.agregar_ia(), "IA");
  EXPECT_EQ(ai.agregar_ia(), "IA 2");
  EXPECT_EQ(ai.agregar_ia(), "IA 3");
  EXPECT_EQ(ai.nombres(), (std::vector<std::string>{"principal", "IA", "IA 2", "IA 3"}));

  AiConfig spaced;
  // The principal's trimmed name takes part in the uniqueness check, so the first entry added is
  // already "IA 2". A blank request then starts from "IA" as well and gets "IA 3".
  spaced.principal_nombre = " IA ";
  EXPECT_EQ(spaced.principal_label(), "IA");
  EXPECT_EQ(spaced.agregar_ia(), "IA 2");
  EXPECT_EQ(spaced.nombre_ia_unico("   "), "IA 3");
}

TEST(Sections, DuplicateEntries) {
  AiConfig ai;
  ai.ias.push_back({"IA", {.backend = "b", .model = "m"}});
  EXPECT_EQ(ai.duplicar_ia("IA"), "IA copia");
  EXPECT_EQ(ai.duplicar_ia("IA"), "IA copia 2");
  EXPECT_EQ(ai.ias.back().settings.model, "m");
  EXPECT_EQ(ai.duplicar_ia("nadie"), std::nullopt);
  ai.llm.backend = "p";
  // The principal can be copied too: its settings come from llm and its name from its label.
  EXPECT_EQ(ai.duplicar_ia("principal"), "principal copia");
  EXPECT_EQ(ai.ias.back().settings.backend, "p");
}

TEST(Sections, DeleteEntries) {
  AiConfig ai;
  ai.ias = {{"A", {}}, {"B", {}}, {"C", {}}};
  ai.por_rol = {{"chat", "B"}, {"code", "C"}};
  ai.por_app = {{"app", "B"}};
  EXPECT_FALSE(ai.eliminar_ia("principal"));
  EXPECT_FALSE(ai.eliminar_ia("Z"));
  // Deleting an entry also drops the roles and applications assigned to it, while "code", assigned
  // to C, stays.
  EXPECT_TRUE(ai.eliminar_ia("B"));
  EXPECT_EQ(ai.nombres(), (std::vector<std::string>{"principal", "A", "C"}));
  EXPECT_EQ(ai.por_rol, (std::map<std::string, std::string>{{"code", "C"}}));
  EXPECT_TRUE(ai.por_app.empty());
}

TEST(Sections, RenameEntries) {
  AiConfig ai;
  ai.ias = {{"A", {}}, {"B", {}}};
  ai.por_rol = {{"chat", "A"}};
  ai.por_app = {{"app", "A"}, {"other", "B"}};
  // The new name is trimmed, and assignments to the old name follow it.
  EXPECT_TRUE(ai.renombrar_ia("A", "  Nuevo  "));
  EXPECT_EQ(ai.ias[0].nombre, "Nuevo");
  EXPECT_EQ(ai.por_rol.at("chat"), "Nuevo");
  EXPECT_EQ(ai.por_app.at("app"), "Nuevo");
  EXPECT_EQ(ai.por_app.at("other"), "B");
  EXPECT_FALSE(ai.renombrar_ia("Nuevo", "B"));
  EXPECT_FALSE(ai.renombrar_ia("Nuevo", "principal"));
  EXPECT_FALSE(ai.renombrar_ia("Nuevo", "   "));
  EXPECT_FALSE(ai.renombrar_ia("Z", "Y"));
  // Keeping the same name is no collision with itself, so it succeeds.
  EXPECT_TRUE(ai.renombrar_ia("B", "B"));
  EXPECT_TRUE(ai.renombrar_ia("principal", "Jefe"));
  EXPECT_EQ(ai.principal_nombre, "Jefe");
}

TEST(Sections, SetEntryField) {
  AiConfig ai;
  ai.ias = {{"A", {}}};
  // The value is stored as given, spaces included, unlike names, which are trimmed.
  EXPECT_TRUE(ai.set_ia_campo("A", "api_key", " k "));
  EXPECT_EQ(ai.ias[0].settings.api_key, " k ");
  EXPECT_TRUE(ai.set_ia_campo("principal", "backend", "x"));
  EXPECT_EQ(ai.llm.backend, "x");
  // The entry exists, but this field cannot be set by this call, and it stays empty.
  EXPECT_FALSE(ai.set_ia_campo("A", "alcance", "x"));
  EXPECT_FALSE(ai.set_ia_campo("Z", "model", "x"));
  EXPECT_TRUE(ai.ias[0].settings.alcance.empty());
}

TEST(Sections, ResolveByApplicationThenRole) {
  AiConfig ai;
  ai.llm.model = "principal";
  ai.ias = {{"A", {.model = "a"}}, {"B", {.model = "b"}}};
  ai.por_rol = {{"chat", "A"}, {"blank", "  "}};
  ai.por_app = {{"app", "nadie"}, {"app2", "B"}};
  EXPECT_EQ(ai.resolve("chat", "app").model, "principal");  // no fallback to the role
  // "otra" has no assignment of its own, so the role decides: "chat" leads to A and model "a".
  EXPECT_EQ(ai.resolve("chat", "otra").model, "a");
  EXPECT_EQ(ai.resolve(std::nullopt, "app2").model, "b");
  EXPECT_EQ(ai.resolve(std::nullopt, std::nullopt).model, "principal");
  // A blank assignment counts as none and gives the principal.
  EXPECT_EQ(ai.resolve("blank", std::nullopt).model, "principal");
  EXPECT_EQ(ai.resolve("sin", std::nullopt).model, "principal");
  EXPECT_EQ(ai.por_nombre("B")->model, "b");
  // The result points at the record's own llm, not at a copy, so it must not outlive ai.
  EXPECT_EQ(ai.por_nombre("principal"), &ai.llm);
  EXPECT_EQ(ai.por_nombre("Z"), nullptr);
}

TEST(Sections, MakePrincipalSwapsInPlace) {
  AiConfig ai;
  ai.principal_nombre = "P";
  ai.llm.model = "p";
  ai.ias = {{"A", {.model = "a"}}, {"B", {.model = "b"}}, {"C", {.model = "c"}}};
  ai.por_rol = {{"r", "B"}};
  EXPECT_FALSE(ai.hacer_principal("P"));
  EXPECT_FALSE(ai.hacer_principal("Z"));
  EXPECT_TRUE(ai.hacer_principal("B"));
  EXPECT_EQ(ai.principal_nombre, "B");
  EXPECT_EQ(ai.llm.model, "b");
  // The old principal takes the slot B left, index 1, so A and C keep their places.
  EXPECT_EQ(ai.nombres(), (std::vector<std::string>{"B", "A", "P", "C"}));
  EXPECT_EQ(ai.ias[1].settings.model, "p");
  // The role still names B, which is now the principal, so it resolves to the same settings as
  // before the swap.
  EXPECT_EQ(ai.resolve("r", std::nullopt).model, "b");

  AiConfig blank;
  blank.ias = {{"A", {}}};
  EXPECT_TRUE(blank.hacer_principal("A"));
  // An unnamed principal needs a name once it becomes a list entry, and gets its default label.
  EXPECT_EQ(blank.ias[0].nombre, "principal");
}

}  // namespace
}  // namespace vesk_config
