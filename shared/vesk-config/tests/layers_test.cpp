// Layers, merge order and the effective configuration, over real files in a
// temporary XDG_CONFIG_HOME.

#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixture.hpp"
#include "vesk_config/layers.hpp"

namespace vesk_config {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using Layers = testing::ConfigHome;

// The system layer has no file of its own, so path_for gives nullopt for it; path() is the user
// layer's file.
TEST_F(Layers, Paths) {
  EXPECT_EQ(config_dir(), dir());
  EXPECT_EQ(user_config_path(), dir() / "config.json");
  EXPECT_EQ(context_config_path(), dir() / "context.json");
  EXPECT_EQ(credentials_path(), dir() / "credenciales.json");
  EXPECT_EQ(VeskConfig::path(), dir() / "config.json");
  EXPECT_EQ(VeskConfig::path_for(Layer::User), dir() / "config.json");
  EXPECT_EQ(VeskConfig::path_for(Layer::Context), dir() / "context.json");
  EXPECT_EQ(VeskConfig::path_for(Layer::System), std::nullopt);
}

TEST_F(Layers, DirectoryLookup) {
  const std::string home = root_.string() + "/home";
  const struct {
    const char* xdg;  // nullptr: unset
    const char* home;
    // A relative XDG_CONFIG_HOME counts the same as an empty or unset one: the lookup falls back
    // to HOME's .config.
    std::optional<fs::path> dir;
  } cases[] = {
      {nullptr, home.c_str(), fs::path(home) / ".config" / "vesk"},
      {"", home.c_str(), fs::path(home) / ".config" / "vesk"},
      {"relative/dir", home.c_str(), fs::path(home) / ".config" / "vesk"},
      {"/abs", home.c_str(), fs::path("/abs/vesk")},
  };
  const char* saved_home = std::getenv("HOME");
  // Copied into a string because the setenv calls below may invalidate the pointer getenv
  // returned.
  const std::string saved = saved_home ? saved_home : "";
  for (const auto& c : cases) {
    if (c.xdg) {
      ::setenv("XDG_CONFIG_HOME", c.xdg, 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
    ::setenv("HOME", c.home, 1);
    EXPECT_EQ(config_dir(), c.dir) << (c.xdg ? c.xdg : "(unset)");
  }
  ::setenv("HOME", saved.c_str(), 1);
}

TEST_F(Layers, MergeRules) {
  // Two objects merge key by key, at every depth; in each other pairing the overlay replaces the
  // base whole. A null overlay follows that rule too: it becomes the value and does not delete the
  // key.
  const struct {
    const char* base;
    const char* overlay;
    const char* result;
  } cases[] = {
      {R"({"a": 1, "b": {"c": 1, "d": 2}})", R"({"b": {"d": 3, "e": 4}, "f": 5})",
       R"({"a": 1, "b": {"c": 1, "d": 3, "e": 4}, "f": 5})"},
      {R"({"a": [1, 2]})", R"({"a": [3]})", R"({"a": [3]})"},
      {R"({"a": {"x": 1}})", R"({"a": 2})", R"({"a": 2})"},
      {R"({"a": 2})", R"({"a": {"x": 1}})", R"({"a": {"x": 1}})"},
      {R"({"a": 1})", "null", "null"},
      {"null", R"({"a": 1})", R"({"a": 1})"},
      {R"({"a": 1})", R"({"a": null})", R"({"a": null})"},
  };
  for (const auto& c : cases) {
    json base = json::parse(c.base);
    merge_json(base, json::parse(c.overlay));
    EXPECT_EQ(base, json::parse(c.result)) << c.base << " + " << c.overlay;
  }
}

// A missing file is a normal state, not a failure: load falls back to the defaults, load_layer
// gives nullopt, and no event is emitted.
TEST_F(Layers, NoFilesGiveDefaults) {
  EXPECT_EQ(VeskConfig::load(), VeskConfig{});
  EXPECT_EQ(efectiva_hasta(std::nullopt), VeskConfig{}.to_json());
  EXPECT_EQ(VeskConfig::load_layer(Layer::User), std::nullopt);
  EXPECT_TRUE(events().empty());
}

TEST_F(Layers, MergeOrderOfLayers) {
  write("config.json", R"({"lang": "en", "accent": "u", "ai": {"llm": {"model": "m"}}})");
  write("credenciales.json", R"({"ai": {"llm": {"api_key": "k"}}, "accent": "c"})");
  write("context.json", R"({"lang": "fr"})");
  // From lowest to highest the order is defaults, config.json, credenciales.json, context.json. So
  // accent goes from "u" to "c", lang goes from "en" to "fr", and model, set only once, survives
  // both merges.
  const VeskConfig c = VeskConfig::load();
  EXPECT_EQ(c.lang, "fr");
  EXPECT_EQ(c.accent, "c");
  EXPECT_EQ(c.ai.llm.model, "m");
  EXPECT_EQ(c.ai.llm.api_key, "k");
  EXPECT_EQ(c.theme_variant, "aurora");

  // The bound is exclusive: the named layer is left out. Up to User there are just the defaults,
  // although config.json exists; up to Context both the user file and the credentials are in, but
  // not lang "fr".
  EXPECT_EQ(efectiva_hasta(Layer::System), VeskConfig{}.to_json());
  EXPECT_EQ(efectiva_hasta(Layer::User), VeskConfig{}.to_json());
  const json below_context = efectiva_hasta(Layer::Context);
  EXPECT_EQ(below_context["ai"]["llm"]["api_key"], "k");
  EXPECT_EQ(below_context["lang"], "en");
}

TEST_F(Layers, ArraysReplace) {
  write("config.json", R"({"agente": {"autoridades": ["a"]}})");
  write("context.json", R"({"agente": {"autoridades": ["b"]}})");
  EXPECT_EQ(VeskConfig::load().agente.autoridades, std::vector<std::string>{"b"});
}

// A file holding just null is valid JSON and replaces the defaults merged so far, so the effective
// value is null itself. Loading a record from that still yields the defaults, and a context layer
// on top replaces the null with its own object.
TEST_F(Layers, NullUserLayer) {
  write("config.json", "null");
  EXPECT_TRUE(efectiva_hasta(std::nullopt).is_null());
  EXPECT_EQ(VeskConfig::load(), VeskConfig{});
  write("context.json", R"({"lang": "fr"})");
  VeskConfig want;
  want.lang = "fr";
  EXPECT_EQ(VeskConfig::load(), want);
}

// JSON cut short costs only its own layer: accent from the context file still applies. The event
// carries the path first and then the error, and the checks below rely on that order.
TEST_F(Layers, UnusableFilesAreSkippedWithAnEvent) {
  write("config.json", R"({"lang": )");
  write("context.json", R"({"accent": "x"})");
  const VeskConfig c = VeskConfig::load();
  EXPECT_EQ(c.accent, "x");
  EXPECT_EQ(messages_about("config.json"), std::vector<std::string>{"vesk-config: parse failed"});
  const auto e = events().at(0);
  EXPECT_EQ(e.level, LogLevel::Warn);
  EXPECT_EQ(e.target, "vesk_config");
  ASSERT_EQ(e.fields.size(), 2u);
  EXPECT_EQ(e.fields[0].first, "path");
  EXPECT_EQ(e.fields[0].second, file("config.json").string());
  EXPECT_EQ(e.fields[1].first, "error");
  EXPECT_FALSE(e.fields[1].second.empty());
}

// Something that exists but cannot be read as a file is reported as "read failed", distinct from
// the "parse failed" of bad JSON.
TEST_F(Layers, DirectoryInPlaceOfAFile) {
  fs::create_directories(file("config.json"));
  write("context.json", R"({"lang": "fr"})");
  EXPECT_EQ(VeskConfig::load().lang, "fr");
  EXPECT_EQ(messages_about("config.json"), std::vector<std::string>{"vesk-config: read failed"});
}

// A FIFO named like a layer file must not block start-up.
TEST_F(Layers, FifoIsAReadFailure) {
  fs::create_directories(dir());
  ASSERT_EQ(::mkfifo(file("context.json").c_str(), 0600), 0);
  write("config.json", R"({"lang": "en"})");
  EXPECT_EQ(VeskConfig::load().lang, "en");
  EXPECT_EQ(messages_about("context.json"), std::vector<std::string>{"vesk-config: read failed"});
  EXPECT_EQ(VeskConfig::load_layer(Layer::Context), std::nullopt);
}

// A sparse file claiming 1 TiB is refused by its size, never reserved: the
// layer is skipped as unreadable and the others still apply.
TEST_F(Layers, HugeFileIsAReadFailure) {
  fs::create_directories(dir());
  {
    std::ofstream(file("config.json")) << "{}";
    // Growing the file this way writes no data, so the test needs hardly any disk. The 1 must be a
    // wide type, since shifting an int by 40 is undefined; 2^40 is the 1099511627776 in the
    // message below, against a limit of 2^20.
    fs::resize_file(file("config.json"), std::uintmax_t{1} << 40);
  }
  write("context.json", R"({"lang": "fr"})");
  EXPECT_EQ(VeskConfig::load().lang, "fr");
  EXPECT_EQ(messages_about("config.json"), std::vector<std::string>{"vesk-config: read failed"});
  const auto e = events().at(0);
  ASSERT_EQ(e.fields.size(), 2u);
  EXPECT_EQ(e.fields[1].second, "archivo demasiado grande: " + file("config.json").string() +
                                    " (1099511627776 bytes, límite 1048576)");
  EXPECT_EQ(VeskConfig::load_layer(Layer::User), std::nullopt);
}

TEST_F(Layers, SymlinkedFileIsFollowed) {
  fs::create_directories(dir());
  std::ofstream(root_ / "dotfile.json") << R"({"lang": "en"})";
  fs::create_symlink(root_ / "dotfile.json", file("config.json"));
  EXPECT_EQ(VeskConfig::load().lang, "en");
}

TEST_F(Layers, OneBadValueResetsEverything) {
  // lang is fine on its own, yet it is expected to be lost with the rest: the record is converted
  // as a whole or not at all.
  write("config.json", R"({"lang": "en", "pelto_opacidad": 300, "entrada": {"rueda_raton": "natural"}})");
  EXPECT_EQ(VeskConfig::load(), VeskConfig{});
  EXPECT_TRUE(events().empty());  // the failure is not reported
}

// The nesting sits under a key the record does not have, so both readers must get past 100,000
// levels just to ignore it, without running out of stack.
TEST_F(Layers, DeepForeignValueInALayerFile) {
  std::string deep = R"({"lang": "en", "x": )" + std::string(100000, '[') + std::string(100000, ']') + "}";
  write("config.json", deep);
  EXPECT_EQ(VeskConfig::load().lang, "en");
  EXPECT_EQ(VeskConfig::load_layer(Layer::User)->lang, "en");
}

// Two layers sharing one path 25,000 objects deep: the merge walks the
// whole shared path, and must not spend a stack frame per level.
TEST_F(Layers, DeepSharedPathInTwoLayers) {
  constexpr int kDepth = 25000;
  std::string deep = R"({"lang": "en", "x": )";
  for (int i = 0; i < kDepth; ++i) deep += R"({"x": )";
  deep += "1";
  deep += std::string(kDepth, '}');
  deep += "}";
  const struct {
    const char* lower;
    const char* upper;
  } pairs[] = {{"config.json", "context.json"}, {"config.json", "credenciales.json"},
               {"credenciales.json", "context.json"}};
  for (const auto& p : pairs) {
    // The save at the end of each round leaves a context.json behind, so all three files are
    // removed before the next pair is written.
    for (const char* name : {"config.json", "context.json", "credenciales.json"}) fs::remove(file(name));
    write(p.lower, deep);
    write(p.upper, deep);
    VeskConfig want;
    want.lang = "en";
    EXPECT_EQ(VeskConfig::load(), want) << p.lower << " + " << p.upper;
    // In the second pair there is no context.json, so load_layer gives nullopt and value_or makes
    // the check pass.
    EXPECT_EQ(VeskConfig::load_layer(Layer::Context).value_or(want), want);
    EXPECT_TRUE(events().empty()) << p.lower << " + " << p.upper;
    // A save reads the same layers; the value it writes stays sparse.
    want.accent = "z";
    // Context is the topmost layer, so the accent saved there must show in the next load whichever
    // pair lies below.
    ASSERT_TRUE(want.save_to(Layer::Context).ok());
    EXPECT_EQ(VeskConfig::load().accent, "z");
  }
}

// A file that starts with a byte-order mark reads the same on both paths:
// refused, with the same failure event.
TEST_F(Layers, AByteOrderMarkIsRefusedOnBothPaths) {
  write("config.json", "\xEF\xBB\xBF{\"lang\": \"en\"}");
  EXPECT_EQ(VeskConfig::load(), VeskConfig{});
  EXPECT_EQ(VeskConfig::load_layer(Layer::User), std::nullopt);
  const auto text = VeskConfig::from_json_text("\xEF\xBB\xBF{}");
  ASSERT_FALSE(text.ok());
  // One event comes from load and one from load_layer; from_json_text adds none and hands its
  // error back in the result.
  EXPECT_EQ(messages_about("config.json"),
            (std::vector<std::string>{"vesk-config: parse failed", "vesk-config: parse failed"}));
  const auto events_now = events();
  ASSERT_EQ(events_now.size(), 2u);
  // Both events must carry the very text from_json_text gives, though its input was a different
  // document: the error depends on the mark alone.
  EXPECT_EQ(events_now[0].fields[1].second, text.error().text());
  EXPECT_EQ(events_now[1].fields[1].second, text.error().text());
}

TEST_F(Layers, LoadLayerReadsOneFileAlone) {
  write("config.json", R"({"lang": "en"})");
  write("context.json", R"({"accent": "x"})");
  VeskConfig want;
  want.lang = "en";
  // Everything but lang is at its default in `want`, so an accent leaking in from context.json
  // would fail this.
  EXPECT_EQ(VeskConfig::load_layer(Layer::User), want);
  EXPECT_EQ(VeskConfig::load_layer(Layer::System), std::nullopt);

  // A repeated key is refused when a layer is read alone, rather than letting the later value win.
  write("context.json", R"({"accent": "x", "accent": "y"})");
  EXPECT_EQ(VeskConfig::load_layer(Layer::Context), std::nullopt);
  EXPECT_EQ(messages_about("context.json"), std::vector<std::string>{"vesk-config: parse failed"});
}

TEST(ConfigErrorText, Table) {
  EXPECT_EQ(ConfigError::no_config_dir().text(), "no hay directorios de configuración en esta plataforma");
  // The empty first member adds nothing to the text; only the message follows the "io: " prefix.
  EXPECT_EQ(ConfigError::of_io({{}, "config path sin parent"}).text(), "io: config path sin parent");
  EXPECT_EQ(ConfigError::of_json("x").text(), "json: x");
  EXPECT_EQ(ConfigError::of_watch("y").text(), "watch: y");
}

}  // namespace
}  // namespace vesk_config
