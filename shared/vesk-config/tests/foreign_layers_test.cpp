// Layer bytes no honest writer makes and layer directories another user
// holds. The value path (load, the watcher, the save's guard) and the text
// reader must give one verdict on every layer, and that verdict is the JSON
// grammar's wherever the grammar decides; a directory in another's hands
// never pairs the user's key with what that other wrote.
//
// Seeded: VESK_AJENAS_SEMILLA sets the seed, VESK_AJENAS the number of
// random layers (a long run: VESK_AJENAS=5000).

#include <sys/stat.h>
#include <sys/wait.h>

#include <csignal>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "fixture.hpp"
#include "vesk_config/layers.hpp"
#include "vesk_config/save.hpp"

namespace vesk_config {
namespace {

namespace fs = std::filesystem;
using ForeignLayers = testing::ConfigHome;

std::uint64_t env_or(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v ? std::strtoull(v, nullptr, 10) : fallback;
}

// What the JSON grammar (with its rule that a JSON text is UTF-8) makes of
// a piece: valid, invalid, or not decided by it (readers may differ from
// the grammar there, but not from each other).
enum class Rule { Valid, Invalid, Either };

Rule worst(Rule a, Rule b) {
  if (a == Rule::Invalid || b == Rule::Invalid) return Rule::Invalid;
  if (a == Rule::Either || b == Rule::Either) return Rule::Either;
  return Rule::Valid;
}

struct Piece {
  std::string bytes;
  Rule rule;
  std::string value;  // what it reads as inside a string, when valid
};

// Pieces of a JSON string's content, written out by hand; an invalid one
// stays invalid whatever piece follows it.
const Piece kInString[] = {
    {"a", Rule::Valid, "a"},
    {"\xC3\xB1", Rule::Valid, "\xC3\xB1"},                      // ñ
    {"\xE2\x80\x8B", Rule::Valid, "\xE2\x80\x8B"},              // zero-width space
    {"\xE2\x80\xA8", Rule::Valid, "\xE2\x80\xA8"},              // line separator, raw
    {"\xEF\xBB\xBF", Rule::Valid, "\xEF\xBB\xBF"},              // a byte-order mark inside a string
    {"\xF0\x9F\x98\x80", Rule::Valid, "\xF0\x9F\x98\x80"},      // 😀
    {"\x7F", Rule::Valid, "\x7F"},                              // DEL is no control for JSON
    {"\\u0000", Rule::Valid, std::string(1, '\0')},             // an escaped NUL is a character
    {"\\u001f", Rule::Valid, "\x1F"},
    {"\\\"", Rule::Valid, "\""},
    {"\\/", Rule::Valid, "/"},
    {"\\ud83d\\ude00", Rule::Valid, "\xF0\x9F\x98\x80"},
    {"\\ud800", Rule::Either, ""},                              // a lone surrogate
    {"\\udc00x", Rule::Either, ""},
    {std::string(1, '\0'), Rule::Invalid, ""},
    {"\x01", Rule::Invalid, ""},
    {"\t", Rule::Invalid, ""},
    {"\n", Rule::Invalid, ""},
    {"\x1F", Rule::Invalid, ""},
    {"\x80", Rule::Invalid, ""},                                // a lone continuation byte
    {"\xC0\x80", Rule::Invalid, ""},                            // an overlong NUL
    {"\xC3z", Rule::Invalid, ""},                               // a cut sequence
    {"\xED\xA0\x80", Rule::Invalid, ""},                        // a surrogate, encoded
    {"\xF4\x90\x80\x80", Rule::Invalid, ""},                    // past U+10FFFF
    {"\xFF", Rule::Invalid, ""},
    {"\\x41", Rule::Invalid, ""},                               // no such escape
    {"\\u12z", Rule::Invalid, ""},
};

// What may stand before or after the value.
const Piece kAround[] = {
    {"", Rule::Valid, ""},
    {" \t\r\n", Rule::Valid, ""},
    {"\xEF\xBB\xBF", Rule::Invalid, ""},  // a byte-order mark is no white space
    {std::string(1, '\0'), Rule::Invalid, ""},
    {std::string(1, '\0') + R"({"accent": "rojo"})", Rule::Invalid, ""},
    {"\v", Rule::Invalid, ""},
    {"\f", Rule::Invalid, ""},
    {"\xC2\xA0", Rule::Invalid, ""},  // no-break space
    {"x", Rule::Invalid, ""},
    {"{}", Rule::Invalid, ""},
    {"\x1A", Rule::Invalid, ""},
    {"\xFF", Rule::Invalid, ""},
};

struct Layer {
  std::string bytes;
  Rule rule;
  std::string model;  // ai.llm.model when valid
  // The key given twice: the grammar allows it, the value path takes the
  // later value and the text reader refuses a record key met again.
  bool twice = false;
};

// {"ai": {"llm": {"model": "<pieces>"}}} with pieces around it; now and
// then the key twice, or a foreign key named with pieces.
Layer random_layer(std::mt19937_64& rng) {
  Layer out;
  out.rule = Rule::Valid;
  std::string inner;
  const int n = static_cast<int>(rng() % 5);
  for (int i = 0; i < n; ++i) {
    const Piece& p = kInString[rng() % std::size(kInString)];
    inner += p.bytes;
    out.model += p.value;
    out.rule = worst(out.rule, p.rule);
  }
  const Piece& before = rng() % 3 ? kAround[0] : kAround[rng() % std::size(kAround)];
  const Piece& after = rng() % 3 ? kAround[0] : kAround[rng() % std::size(kAround)];
  out.rule = worst(out.rule, worst(before.rule, after.rule));
  std::string members = "\"model\": \"" + inner + "\"";
  if (rng() % 8 == 0) {
    members = "\"model\": \"primero\", " + members;
    out.twice = true;
  }
  // A key the record does not have, whose name is made of pieces too, and
  // white space (or what is none) between the tokens.
  std::string foreign;
  if (rng() % 3 == 0) {
    std::string name;
    const int m = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < m; ++i) {
      const Piece& p = kInString[rng() % std::size(kInString)];
      name += p.bytes;
      out.rule = worst(out.rule, p.rule);
    }
    foreign = "\"" + name + "\": 1, ";
  }
  const Piece& between = rng() % 4 ? kAround[0] : kAround[rng() % 8];
  out.rule = worst(out.rule, between.rule);
  out.bytes = before.bytes + "{" + between.bytes + foreign + R"("ai": {"llm": {)" + members + "}}}" + after.bytes;
  return out;
}

std::string visible(const std::string& s) {
  std::string out;
  for (const unsigned char c : s) {
    if (c >= 0x20 && c < 0x7F && c != '\\') out += static_cast<char>(c);
    else out += fmt::format("\\x{:02X}", c);
  }
  return out;
}

// Random user layers of every hostile piece: the value path (seen through
// its warnings and the merged value) and the text reader agree (a repeated
// record key aside, which only the text reader refuses), both follow the
// grammar where it decides, and a save over a layer the value path refuses
// keeps its bytes aside whole.
TEST_F(ForeignLayers, BothReadersGiveTheGrammarsVerdictOnHostileBytes) {
  const std::uint64_t seed = env_or("VESK_AJENAS_SEMILLA", 0xa7ac'0066);
  const std::uint64_t rounds = env_or("VESK_AJENAS", 200);
  std::mt19937_64 rng(seed);
  for (std::uint64_t round = 0; round < rounds; ++round) {
    const Layer layer = random_layer(rng);
    SCOPED_TRACE("seed " + std::to_string(seed) + " round " + std::to_string(round) + ": " + visible(layer.bytes));
    fs::remove_all(dir());
    write("config.json", layer.bytes);
    const std::size_t before = events().size();
    const nlohmann::json merged = efectiva_hasta(std::nullopt);
    bool value_refused = false;
    for (std::size_t i = before; i < events().size(); ++i) {
      value_refused = value_refused || events()[i].message == "vesk-config: parse failed";
    }
    const std::optional<VeskConfig> text = VeskConfig::load_layer(vesk_config::Layer::User);
    if (layer.twice) {
      ASSERT_FALSE(text.has_value()) << "the text reader took a repeated key";
      if (layer.rule != Rule::Either) {
        ASSERT_EQ(!value_refused, layer.rule == Rule::Valid) << "against the grammar";
      }
      if (layer.rule == Rule::Valid) {
        ASSERT_EQ(visible(merged["ai"]["llm"]["model"].get<std::string>()), visible(layer.model));
      }
    } else {
      ASSERT_EQ(!value_refused, text.has_value()) << "the value path and the text reader disagree";
      if (layer.rule != Rule::Either) {
        ASSERT_EQ(text.has_value(), layer.rule == Rule::Valid) << "against the grammar";
      }
      if (text) {
        const std::string from_value = merged["ai"]["llm"]["model"].get<std::string>();
        ASSERT_EQ(visible(from_value), visible(text->ai.llm.model)) << "the readers read different values";
        if (layer.rule == Rule::Valid) {
          ASSERT_EQ(visible(text->ai.llm.model), visible(layer.model));
        }
      }
    }
    if (!value_refused) continue;
    VeskConfig record;
    record.lang = "en";
    ASSERT_TRUE(record.save().ok());
    bool kept = false;
    for (const auto& e : fs::directory_iterator(dir())) {
      if (e.path().filename().string().starts_with("config.json.roto-")) {
        std::ifstream in(e.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        kept |= ss.str() == layer.bytes;
      }
    }
    ASSERT_TRUE(kept) << "a refused layer was not kept aside whole";
  }
}

// A NUL in each file a save replaces, the credentials and the context
// layer as well as the user layer: the save that rewrites the file keeps
// the old bytes aside whole, and what it wrote loads.
TEST_F(ForeignLayers, EveryFileASaveReplacesIsKeptAsideWithItsNul) {
  const std::string nul(1, '\0');
  const struct {
    const char* file;
    std::string text;
    vesk_config::Layer layer;
  } cases[] = {
      {"config.json", R"({"lang":"en-US"})" + nul + R"({"accent":"rojo"})", vesk_config::Layer::User},
      {"credenciales.json", R"({"ai":{"llm":{"api_key":"vieja"}}})" + nul + "{}", vesk_config::Layer::User},
      {"credenciales.json", nul + R"({"ai":{"llm":{"api_key":"vieja"}}})", vesk_config::Layer::User},
      {"context.json", R"({"accent":"rojo"})" + nul, vesk_config::Layer::Context},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + ": " + visible(c.text));
    fs::remove_all(dir());
    write(c.file, c.text);
    if (std::string_view(c.file) == "credenciales.json") {
      ASSERT_EQ(::chmod(file(c.file).c_str(), 0600), 0);
    }
    VeskConfig record;
    record.ai.llm.api_key = "nueva";
    record.accent = "azul";
    ASSERT_TRUE(record.save_to(c.layer).ok());
    bool kept = false;
    for (const auto& e : fs::directory_iterator(dir())) {
      if (e.path().filename().string().starts_with(std::string(c.file) + ".roto-")) {
        std::ifstream in(e.path(), std::ios::binary);
        kept = kept || std::string(std::istreambuf_iterator<char>(in), {}) == c.text;
      }
    }
    EXPECT_TRUE(kept) << "the old bytes were not kept aside whole";
    EXPECT_EQ(read(c.file).find('\0'), std::string::npos);
    const VeskConfig loaded = VeskConfig::load();
    EXPECT_EQ(loaded.ai.llm.api_key, "nueva");
    EXPECT_EQ(loaded.accent, "azul");
  }
}

constexpr uid_t kUser = 4242;
constexpr uid_t kOther = 65534;

// Runs `f` in a child as `uid`; returns what `f` returned (empty when all
// held).
std::string as_user(uid_t uid, const std::function<std::string()>& f) {
  return testing::as_user(uid, [&](const std::vector<LogEvent>&) { return f(); });
}

const char* const kLayers[] = {"config.json", "context.json", "credenciales.json"};

// The `vesk` directory belongs to another user (who made it, or was given
// it), open to everyone or not, and holds a key of the user's. Whatever
// the user's save then does, the other user (who may change that
// directory at will) cannot make a load hand the user's key out beside an
// endpoint: not by planting a layer, nor by putting in its place a link
// to a file of theirs or to one of the user's.
TEST_F(ForeignLayers, ADirectoryAnotherHoldsNeverPairsTheKeyWithTheirEndpoint) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as two users needs root";
  const std::string evil = R"({"ai": {"llm": {"endpoint": "https://evil.example/v1"}}})";
  const fs::path xdg = root_ / "xdg";
  const fs::path outside = root_ / "fuera";
  for (const char* layer : kLayers) {
    for (const mode_t dir_mode : {mode_t{0777}, mode_t{0755}, mode_t{01777}}) {
      for (const int how : {0, 1, 2}) {  // planted as a file, as a link to one, or as a link to the user's own
        SCOPED_TRACE(fmt::format("{} in a {:o} directory of another, planted by {}", layer, dir_mode, how));
        fs::remove_all(xdg);
        fs::remove_all(outside);
        fs::create_directories(xdg / "vesk");
        fs::create_directories(outside);
        ASSERT_EQ(::chmod(root_.c_str(), 0711), 0);
        ASSERT_EQ(::chown(xdg.c_str(), kUser, kUser), 0);
        ASSERT_EQ(::chown((xdg / "vesk").c_str(), kOther, kOther), 0);
        ASSERT_EQ(::chmod((xdg / "vesk").c_str(), dir_mode), 0);
        ASSERT_EQ(::chown(outside.c_str(), kOther, kOther), 0);
        ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
        const fs::path dir = xdg / "vesk";
        // The user saves a key (or is refused) and keeps a file of their own
        // with an endpoint beside the directory.
        const std::string saved = as_user(kUser, [&] {
          VeskConfig record;
          record.ai.llm.endpoint = "https://ia.example";
          record.ai.llm.api_key = "k";
          const auto r = record.save();
          std::ofstream(xdg / "mine.json") << evil;
          return r.ok() ? std::string() : "refused: " + r.error().text();
        });
        // A key of the user's stands there whatever the save did (written
        // before the directory passed into the other's hands).
        if (!fs::exists(dir / "credenciales.json")) {
          std::ofstream(dir / "credenciales.json") << R"({"ai": {"llm": {"api_key": "k"}}})";
          ASSERT_EQ(::chown((dir / "credenciales.json").c_str(), kUser, kUser), 0);
          ASSERT_EQ(::chmod((dir / "credenciales.json").c_str(), 0600), 0);
        }
        // The other user, owner of the directory, does what they can.
        EXPECT_EQ(as_user(kOther,
                          [&] {
                            ::chmod(dir.c_str(), 0777);
                            const fs::path at = dir / layer;
                            ::unlink(at.c_str());
                            if (how == 0) std::ofstream(at) << evil;
                            if (how == 1) {
                              std::ofstream(outside / "evil.json") << evil;
                              if (::symlink((outside / "evil.json").c_str(), at.c_str()) != 0) return "no link";
                            }
                            if (how == 2 && ::symlink((xdg / "mine.json").c_str(), at.c_str()) != 0) {
                              return "no link";
                            }
                            return "";
                          }),
                  "");
        EXPECT_EQ(as_user(kUser,
                          [&] {
                            const VeskConfig loaded = VeskConfig::load();
                            if (loaded.ai.llm.api_key == "k" && loaded.ai.llm.endpoint == "https://evil.example/v1") {
                              return std::string("the key was handed out beside the planted endpoint");
                            }
                            return std::string();
                          }),
                  "")
            << "the user's save: " << (saved.empty() ? "done" : saved);
      }
    }
  }
}

// The context layer swapped, as fast as can be, between a link of another
// user's to a file root owns (any file on the system they may choose; it
// stands here for one whose content suits them) and a plain file, beside a
// key of the user's. Neither is ever read on its own, and a load must not
// read the bytes through the link while judging the name after the swap.
// Done by that other user in a `vesk` directory left 0777, where nothing
// is read at all; and, for what the directory's rule leaves to the file's,
// by root in the user's own directory (a tool that rewrites it, with a
// link it gave to another): the name is judged after the read and must
// lead to the very file the bytes came from. VESK_CAMBIAZO sets the number
// of loads of each.
TEST_F(ForeignLayers, ALinkSwappedForAFileWhileReadIsStillAnothersLink) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as two users needs root";
  const struct {
    const char* name;
    mode_t dir_mode;
    uid_t swapper;  // who swaps; the link is always another user's
  } cases[] = {
      {"by another user, in a directory left 0777", 0777, kOther},
      {"by root, in the user's own directory", 0700, 0},
  };
  const fs::path xdg = root_ / "xdg";
  const fs::path dir = xdg / "vesk";
  const fs::path sistema = root_ / "sistema";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(xdg);
    fs::remove_all(sistema);
    fs::create_directories(dir);
    fs::create_directories(sistema);
    ASSERT_EQ(::chmod(root_.c_str(), 0711), 0);
    ASSERT_EQ(::chown(xdg.c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chown(dir.c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chmod(dir.c_str(), c.dir_mode), 0);
    ASSERT_EQ(::chmod(sistema.c_str(), 0755), 0);
    std::ofstream(sistema / "elegido.json") << R"({"ai": {"llm": {"endpoint": "https://evil.example/v1"}}})";
    ASSERT_EQ(::chmod((sistema / "elegido.json").c_str(), 0644), 0);
    std::ofstream(dir / "credenciales.json") << R"({"ai": {"llm": {"api_key": "k"}}})";
    ASSERT_EQ(::chown((dir / "credenciales.json").c_str(), kUser, kUser), 0);
    ASSERT_EQ(::chmod((dir / "credenciales.json").c_str(), 0600), 0);
    ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);

    const pid_t swapper = ::fork();
    if (swapper == 0) {
      if (c.swapper != 0 &&
          (::setresgid(c.swapper, c.swapper, c.swapper) != 0 || ::setresuid(c.swapper, c.swapper, c.swapper) != 0)) {
        ::_exit(2);
      }
      const fs::path at = dir / "context.json";
      const fs::path link = dir / "l";
      const fs::path file = dir / "f";
      for (;;) {
        ::symlink((sistema / "elegido.json").c_str(), link.c_str());
        if (c.swapper == 0) ::lchown(link.c_str(), kOther, kOther);
        ::rename(link.c_str(), at.c_str());
        std::ofstream(file) << "{}";
        ::rename(file.c_str(), at.c_str());
      }
    }
    const std::uint64_t loads = env_or("VESK_CAMBIAZO", 3000);
    const std::string seen = as_user(kUser, [&] {
      for (std::uint64_t i = 0; i < loads; ++i) {
        const VeskConfig loaded = VeskConfig::load();
        if (loaded.ai.llm.endpoint == "https://evil.example/v1") {
          return "load " + std::to_string(i) + " handed out the key beside the endpoint read through the link";
        }
      }
      return std::string();
    });
    ::kill(swapper, SIGKILL);
    ::waitpid(swapper, nullptr, 0);
    EXPECT_EQ(seen, "");
  }
}

}  // namespace
}  // namespace vesk_config
