// Sparse saves, the credentials split, the modes and temporaries a save
// leaves, the directories it writes secrets into, saves at the same time,
// and what a save keeps aside.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <map>
#include <random>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixture.hpp"
#include "vesk_config/layers.hpp"
#include "vesk_config/save.hpp"
#include "vesk_config/watcher.hpp"

namespace vesk_config {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using Save = testing::ConfigHome;

unsigned mode_of(const fs::path& p) {
  struct stat st{};
  EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
  return st.st_mode & 0777;
}

// The files "<name>.roto-…" kept aside beside `name`.
std::vector<fs::path> kept_aside(const fs::path& dir, const std::string& name) {
  std::vector<fs::path> out;
  if (!fs::exists(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().filename().string().rfind(name + ".roto-", 0) == 0) out.push_back(e.path());
  }
  return out;
}

TEST(DiffSparse, Table) {
  const struct {
    const char* base;
    const char* full;
    const char* diff;
  } cases[] = {
      {R"({"a": 1, "b": 2})", R"({"a": 1, "b": 3})", R"({"b": 3})"},
      {R"({"a": {"x": 1}})", R"({"a": {"x": 1}})", "{}"},
      {R"({})", R"({"a": {}})", R"({"a": {}})"},
      {R"({"a": 1})", R"({"a": {}})", "{}"},
      {R"({"a": [1, 2]})", R"({"a": [1, 3]})", R"({"a": [1, 3]})"},
      {R"({"a": [1, 2]})", R"({"a": [1, 2]})", "{}"},
      {R"({"a": 1, "only_base": 2})", R"({"a": 1})", "{}"},
      // Numbers are equal only in the same form.
      {R"({"a": 1})", R"({"a": 1.0})", R"({"a": 1.0})"},
      {R"({"a": 1.5})", R"({"a": 1.5})", "{}"},
      {R"({"a": -1})", R"({"a": -1})", "{}"},
      {R"({"a": [1]})", R"({"a": [1.0]})", R"({"a": [1.0]})"},
      {R"({"a": null})", R"({"a": null})", "{}"},
      {R"({"a": "x"})", R"({"a": "x"})", "{}"},
      {R"({"a": true})", R"({"a": false})", R"({"a": false})"},
  };
  for (const auto& c : cases) {
    const json d = diff_sparse(json::parse(c.base), json::parse(c.full));
    EXPECT_EQ(d.dump(), json::parse(c.diff).dump()) << c.base << " vs " << c.full;
  }
}

TEST(ExtraerSecretos, Table) {
  const struct {
    const char* value;
    const char* left;
    const char* secrets;
  } cases[] = {
      {R"({"ai": {"llm": {"api_key": "k", "model": "m"}}})", R"({"ai": {"llm": {"model": "m"}}})",
       R"({"ai": {"llm": {"api_key": "k"}}})"},
      {R"({"ai": {"llm": {"api_key": "k"}}})", "{}", R"({"ai": {"llm": {"api_key": "k"}}})"},
      {R"({"token": 1, "x": {"password": {"deep": 1}, "passphrase": "p", "secret": "s"}})", "{}",
       R"({"token": 1, "x": {"passphrase": "p", "password": {"deep": 1}, "secret": "s"}})"},
      {R"({"Token": 1, "empty": {}})", R"({"Token": 1})", "{}"},
      {R"({"list": [{"api_key": "k"}]})", R"({"list": [{"api_key": "k"}]})", "{}"},
      {R"([{"api_key": "k"}])", R"([{"api_key": "k"}])", "{}"},
  };
  for (const auto& c : cases) {
    json v = json::parse(c.value);
    const json secrets = extraer_secretos(v);
    EXPECT_EQ(v, json::parse(c.left)) << c.value;
    EXPECT_EQ(secrets, json::parse(c.secrets)) << c.value;
  }
}

TEST_F(Save, DefaultRecordWritesEmptyObjectAndRemovesCredentials) {
  write("credenciales.json", R"({"ai": {"llm": {"api_key": "old"}}})");
  const auto r = VeskConfig{}.save();
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r.value(), file("config.json"));
  EXPECT_EQ(read("config.json"), "{}");
  EXPECT_FALSE(exists("credenciales.json"));
  EXPECT_FALSE(exists("config.json.tmp"));
  EXPECT_TRUE(kept_aside(dir(), "credenciales.json").empty());
}

TEST_F(Save, OnlyWhatDiffersFromDefaults) {
  VeskConfig c;
  c.lang = "en";
  ASSERT_TRUE(c.save().ok());
  EXPECT_EQ(read("config.json"), "{\n  \"lang\": \"en\"\n}");
  EXPECT_FALSE(exists("credenciales.json"));
  EXPECT_EQ(VeskConfig::load(), c);
}

TEST_F(Save, SecretsMoveToCredentials) {
  VeskConfig c;
  c.ai.llm.api_key = "k";
  c.ai.llm.model = "m";
  ASSERT_TRUE(c.save().ok());
  EXPECT_EQ(json::parse(read("config.json")), json::parse(R"({"ai": {"llm": {"model": "m"}}})"));
  EXPECT_EQ(read("credenciales.json"),
            "{\n  \"ai\": {\n    \"llm\": {\n      \"api_key\": \"k\"\n    }\n  }\n}");
  EXPECT_EQ(mode_of(file("credenciales.json")), 0600u);
  EXPECT_EQ(VeskConfig::load(), c);

  VeskConfig only_key;
  only_key.ai.llm.api_key = "k2";
  const auto r = only_key.save();
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.value(), file("config.json"));
  EXPECT_EQ(read("config.json"), "{}");
  EXPECT_EQ(json::parse(read("credenciales.json")), json::parse(R"({"ai": {"llm": {"api_key": "k2"}}})"));
}

// A leftover temporary file with a wide mode must not widen the credentials.
TEST_F(Save, CredentialsOwnerOnlyEvenOverALeftoverTemporary) {
  write("credenciales.json.tmp", "junk");
  ::chmod(file("credenciales.json.tmp").c_str(), 0644);
  VeskConfig c;
  c.ai.llm.api_key = "k";
  ASSERT_TRUE(c.save().ok());
  EXPECT_EQ(mode_of(file("credenciales.json")), 0600u);
  EXPECT_FALSE(exists("credenciales.json.tmp"));
}

TEST_F(Save, ModulesAndArrays) {
  VeskConfig c;
  c.toggle_module("pelto");
  c.agente.autoridades = {"a"};
  ASSERT_TRUE(c.save().ok());
  EXPECT_EQ(json::parse(read("config.json")),
            json::parse(R"({"agente": {"autoridades": ["a"]}, "modules": {"pelto": false}})"));

  // A module taken out of the map comes back: the default map supplies it.
  VeskConfig removed;
  removed.modules.erase("lustef");
  ASSERT_TRUE(removed.save().ok());
  EXPECT_TRUE(VeskConfig::load().modules.at("lustef"));
}

TEST_F(Save, ContextLayerDiffsAgainstLowerLayers) {
  write("config.json", R"({"lang": "en"})");
  write("credenciales.json", R"({"ai": {"llm": {"api_key": "k"}}})");
  VeskConfig c = VeskConfig::load();
  auto r = c.save_to(Layer::Context);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r.value(), file("context.json"));
  EXPECT_EQ(read("context.json"), "{}");

  c.ai.llm.api_key = "other";
  ASSERT_TRUE(c.save_to(Layer::Context).ok());
  EXPECT_EQ(json::parse(read("context.json")), json::parse(R"({"ai": {"llm": {"api_key": "other"}}})"));
  EXPECT_EQ(mode_of(file("context.json")), 0600u);  // it holds a secret
  EXPECT_EQ(json::parse(read("credenciales.json")), json::parse(R"({"ai": {"llm": {"api_key": "k"}}})"));
}

TEST_F(Save, UserSaveOfALoadedRecordIncludesContextValues) {
  write("context.json", R"({"accent": "ctx"})");
  ASSERT_TRUE(VeskConfig::load().save().ok());
  EXPECT_EQ(json::parse(read("config.json")), json::parse(R"({"accent": "ctx"})"));
}

TEST_F(Save, NamedEntriesKeepTheirKeysAndMakeTheFileOwnerOnly) {
  VeskConfig c;
  c.ai.ias = {{"B", {.api_key = "kb"}}};
  ASSERT_TRUE(c.save().ok());
  // The split searches objects only; the entry keeps its key in place.
  EXPECT_EQ(json::parse(read("config.json"))["ai"]["ias"][0]["api_key"], "kb");
  EXPECT_EQ(mode_of(file("config.json")), 0600u);
  EXPECT_EQ(VeskConfig::load(), c);
}

TEST_F(Save, SystemLayerIsRefused) {
  const auto r = VeskConfig{}.save_to(Layer::System);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ConfigErrorKind::NoConfigDir);
  EXPECT_FALSE(fs::exists(dir()));
}

TEST_F(Save, CreatesMissingDirectories) {
  ::setenv("XDG_CONFIG_HOME", (root_ / "a" / "b").c_str(), 1);
  VeskConfig c;
  c.lang = "en";
  ASSERT_TRUE(c.save().ok());
  EXPECT_TRUE(fs::exists(root_ / "a" / "b" / "vesk" / "config.json"));
}

TEST_F(Save, WriteFailureIsAnIoError) {
  // A directory at the temporary name older writers shared cannot be removed.
  fs::create_directories(file("config.json.tmp"));
  const auto r = VeskConfig{}.save();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ConfigErrorKind::Io);
  EXPECT_EQ(r.error().text().rfind("io: ", 0), 0u);
}

TEST_F(Save, InvalidUtf8IsAJsonError) {
  VeskConfig c;
  c.lang = "\xFF";
  const auto r = c.save();
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, ConfigErrorKind::Json);
  EXPECT_FALSE(exists("config.json"));
}

// A link planted at a temporary file's name is removed, never written
// through: the linked file keeps its bytes, and neither layer file becomes
// a second name of it.
TEST_F(Save, PlantedLinksAtTheTemporaryNamesAreNotWrittenThrough) {
  struct Case {
    const char* name;
    const char* temporary;
    bool hard;
  } cases[] = {
      {"symlink at config.json.tmp", "config.json.tmp", false},
      {"hard link at config.json.tmp", "config.json.tmp", true},
      {"symlink at credenciales.json.tmp", "credenciales.json.tmp", false},
      {"hard link at credenciales.json.tmp", "credenciales.json.tmp", true},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir());
    fs::create_directories(dir());
    const fs::path victim = dir() / "victima";
    std::ofstream(victim) << "precioso";
    ::chmod(victim.c_str(), 0644);
    if (c.hard) fs::create_hard_link(victim, file(c.temporary));
    else fs::create_symlink(victim, file(c.temporary));

    VeskConfig record;
    record.lang = "en";
    record.ai.llm.api_key = "secreto";
    const auto r = record.save();
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().text();
    std::ifstream in(victim);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precioso") << c.name;
    EXPECT_EQ(mode_of(victim), 0644u) << c.name;
    for (const char* layer : {"config.json", "credenciales.json"}) {
      struct stat st{};
      ASSERT_EQ(::lstat(file(layer).c_str(), &st), 0) << c.name << " " << layer;
      EXPECT_TRUE(S_ISREG(st.st_mode)) << c.name << " " << layer;
      EXPECT_EQ(st.st_nlink, 1u) << c.name << " " << layer;
    }
    EXPECT_EQ(read("config.json"), "{\n  \"lang\": \"en\"\n}") << c.name;
    EXPECT_EQ(json::parse(read("credenciales.json")), json::parse(R"({"ai": {"llm": {"api_key": "secreto"}}})"))
        << c.name;
    EXPECT_EQ(mode_of(file("credenciales.json")), 0600u) << c.name;
    EXPECT_FALSE(fs::exists(fs::symlink_status(file(c.temporary)))) << c.name;
  }
}

// The umask for one scope.
struct Umask {
  explicit Umask(mode_t m) : previous(::umask(m)) {}
  ~Umask() { ::umask(previous); }
  mode_t previous;
};

// Under umask 000 a save makes nothing another local user could rewrite (a
// rewritten endpoint would receive the stored key with the next request):
// every directory it makes is 0700, the layer files have no group or other
// write, and the credentials are 0600. A layer file left writable by
// others stops a save of the key until it is closed.
TEST_F(Save, UnderAPermissiveUmaskNothingIsWritableByOthers) {
  const fs::path home = root_ / "casa" / "config";
  ::setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  const Umask open(0);
  VeskConfig user;
  user.ai.llm.endpoint = "https://ia.example";
  user.ai.llm.api_key = "k";
  ASSERT_TRUE(user.save().ok());
  VeskConfig context = VeskConfig::load();
  context.lang = "en";
  ASSERT_TRUE(context.save_to(Layer::Context).ok());

  enum Kind { DirectoryMode, LayerMode, CredentialsMode };
  const struct {
    fs::path path;
    Kind kind;
  } made[] = {
      {root_ / "casa", DirectoryMode},
      {home, DirectoryMode},
      {home / "vesk", DirectoryMode},
      {home / "vesk" / "config.json", LayerMode},
      {home / "vesk" / "context.json", LayerMode},
      {home / "vesk" / "credenciales.json", CredentialsMode},
  };
  const auto check = [&](const std::string& when) {
    for (const auto& m : made) {
      const unsigned mode = mode_of(m.path);
      switch (m.kind) {
        case DirectoryMode: EXPECT_EQ(mode, 0700u) << when << " " << m.path; break;
        case LayerMode:
          EXPECT_EQ(mode & 0022u, 0u) << when << " " << m.path << " is writable by others: " << std::oct << mode;
          EXPECT_EQ(mode & 0600u, 0600u) << when << " " << m.path;
          break;
        case CredentialsMode: EXPECT_EQ(mode, 0600u) << when << " " << m.path; break;
      }
    }
  };
  check("first save");
  for (const char* layer : {"config.json", "context.json"}) {
    ASSERT_EQ(::chmod((home / "vesk" / layer).c_str(), 0666), 0);
  }
  // Such a layer may hold what another wrote: the save of the key is
  // refused while it stands, and changes nothing.
  user.lang = "es";
  const auto refused = user.save();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(), "io: otros pueden escribir en el archivo " + (home / "vesk" / "config.json").string() +
                                        ": no guardo credenciales a su lado");
  EXPECT_EQ(mode_of(home / "vesk" / "config.json"), 0666u);
  // Once the user has looked and closed them, the saves go through.
  for (const char* layer : {"config.json", "context.json"}) {
    ASSERT_EQ(::chmod((home / "vesk" / layer).c_str(), 0644), 0);
  }
  ASSERT_TRUE(user.save().ok());
  ASSERT_TRUE(context.save_to(Layer::Context).ok());
  check("over files writable by others");
  EXPECT_EQ(VeskConfig::load(), context);
}

// A save that fails while it writes a temporary (here the file size limit
// stops the write part-way, as a full disk does) removes that temporary,
// which may hold part of the new secret; the files it did not reach stay
// as they were and still load. Run in a child, whose limit ends with it.
TEST_F(Save, AWriteThatFailsPartWayLeavesNoTemporary) {
  constexpr rlim_t kFileLimit = 4096;
  const struct {
    const char* name;
    std::size_t key_length;   // the secret's text alone passes the limit
    std::size_t authorities;  // the layer's text alone passes the limit
    bool credentials_kept;    // the credentials are not yet replaced
  } cases[] = {
      {"the credentials' temporary", 20'000, 0, true},
      {"the layer's temporary", 1, 5'000, false},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir());
    const std::string user = R"({"lang": "en"})";
    const std::string creds = R"({"ai": {"llm": {"api_key": "viejo"}}})";
    write("config.json", user);
    write("credenciales.json", creds);
    VeskConfig record;
    record.ai.llm.api_key.assign(c.key_length, 's');
    record.agente.autoridades.assign(c.authorities, "a");

    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(pipe_fds[0]);
      ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit is EFBIG, not death
      const rlimit limit{kFileLimit, kFileLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
      const auto r = record.save();
      const std::string out = r.ok() ? "saved" : r.error().text();
      if (::write(pipe_fds[1], out.data(), out.size()) < 0) ::_exit(3);
      ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string said;
    char buf[256];
    for (ssize_t n; (n = ::read(pipe_fds[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<std::size_t>(n));
    ::close(pipe_fds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.name << ": " << status;

    EXPECT_EQ(said, "io: File too large") << c.name;
    for (const auto& e : fs::directory_iterator(dir())) {
      EXPECT_EQ(e.path().extension(), ".json") << c.name << ": " << e.path() << " was left";
    }
    EXPECT_EQ(read("config.json"), user) << c.name;
    if (c.credentials_kept) {
      EXPECT_EQ(read("credenciales.json"), creds) << c.name;
    }
    VeskConfig expected;
    expected.lang = "en";
    expected.ai.llm.api_key = c.credentials_kept ? "viejo" : record.ai.llm.api_key;
    EXPECT_EQ(VeskConfig::load(), expected) << c.name;
  }
}

// The pretty text of `n` authorities "a", counted by hand: each element a
// line of six spaces, "a" and a comma (the last without), inside the
// "agente" and "autoridades" lines and their closing lines.
std::size_t authorities_text_size(std::size_t n) {
  const std::size_t framing = std::string_view("{\n  \"agente\": {\n    \"autoridades\": [\n").size() +
                              std::string_view("\n    ]\n  }\n}").size();
  return framing + n * std::string_view("      \"a\",\n").size() - 2;
}

// A save whose text its reader would refuse (over 1 MiB) fails before any
// file is touched: the next load would skip the layer and fall back to
// the defaults.
TEST_F(Save, TextOverTheReadLimitIsRefusedAndNothingChanges) {
  constexpr std::size_t kLimit = std::size_t{1} << 20;
  struct Case {
    const char* name;
    std::size_t authorities;
    std::size_t key_length;
    const char* refused_file;  // none: the save succeeds
    std::size_t refused_size;
  } cases[] = {
      {"layer over the limit", 120'000, 2, "config.json", authorities_text_size(120'000)},
      {"credentials over the limit", 0, 1'100'000, "credenciales.json", 1'100'000 + 56},
      {"layer just under the limit", 95'000, 2, nullptr, 0},
  };
  for (const auto& c : cases) {
    fs::remove_all(dir());
    const std::string user = R"({"lang": "en"})";
    const std::string creds = R"({"ai": {"llm": {"api_key": "k"}}})";
    write("config.json", user);
    write("credenciales.json", creds);
    VeskConfig record;
    record.agente.autoridades.assign(c.authorities, "a");
    record.ai.llm.api_key.assign(c.key_length, 'k');
    const auto r = record.save();
    if (!c.refused_file) {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().text();
      EXPECT_LT(read("config.json").size(), kLimit) << c.name;
      EXPECT_EQ(VeskConfig::load(), record) << c.name;
      continue;
    }
    ASSERT_FALSE(r.ok()) << c.name;
    EXPECT_EQ(r.error().kind, ConfigErrorKind::Io) << c.name;
    EXPECT_EQ(r.error().io.code, std::make_error_code(std::errc::file_too_large)) << c.name;
    EXPECT_EQ(r.error().text(), "io: archivo demasiado grande: " + file(c.refused_file).string() + " (" +
                                    std::to_string(c.refused_size) + " bytes, límite " +
                                    std::to_string(kLimit) + ")")
        << c.name;
    EXPECT_EQ(read("config.json"), user) << c.name;
    EXPECT_EQ(read("credenciales.json"), creds) << c.name;
    EXPECT_FALSE(exists("config.json.tmp")) << c.name;
    EXPECT_FALSE(exists("credenciales.json.tmp")) << c.name;
    EXPECT_TRUE(kept_aside(dir(), "config.json").empty()) << c.name;
    EXPECT_TRUE(kept_aside(dir(), "credenciales.json").empty()) << c.name;
  }
}

// ---- a save never destroys what it cannot reproduce ----

// No raw NUL is valid JSON, wherever it stands: the layer is not read (a
// warning gives the text reader's error), and a save over it keeps the
// file aside whole instead of writing back only what came before the NUL.
TEST_F(Save, ALayerWithANulIsNotReadAndIsKeptAside) {
  const std::string nul(1, '\0');
  const struct {
    const char* name;
    std::string text;
    std::string error;
  } cases[] = {
      {"between two values", R"({"lang":"en-US"})" + nul + R"({"accent":"rojo"})",
       "trailing characters at line 1 column 17"},
      {"after the value", R"({"lang":"en-US"})" + nul, "trailing characters at line 1 column 17"},
      {"before the value", nul + R"({"lang":"en-US"})", "expected value at line 1 column 1"},
      {"in white space", "{\n" + nul + R"("lang":"en-US"})", "key must be a string at line 2 column 1"},
      {"inside a string", R"({"lang":"en)" + nul + R"(US"})",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 12"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir());
    write("config.json", c.text);
    write("context.json", R"({"accent": "verde"})");
    VeskConfig want;
    want.accent = "verde";
    EXPECT_EQ(VeskConfig::load(), want);
    bool warned = false;
    for (const auto& e : events()) {
      for (const auto& [k, v] : e.fields) warned |= k == "error" && v == c.error;
    }
    EXPECT_TRUE(warned) << "no warning gives " << c.error;
    VeskConfig saved;
    saved.timefmt_24h = !saved.timefmt_24h;
    ASSERT_TRUE(saved.save().ok());
    const auto aside = kept_aside(dir(), "config.json");
    ASSERT_EQ(aside.size(), 1u);
    std::ifstream in(aside[0], std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.text);
    EXPECT_EQ(read("config.json").find('\0'), std::string::npos);
  }
}

// Random layers with a NUL put anywhere in a valid document: never read,
// always kept aside whole by the next save. Seeded (VESK_NUL_SEMILLA,
// VESK_NUL rounds; a long run: VESK_NUL=5000).
TEST_F(Save, RandomLayersWithANul) {
  const char* seed_text = std::getenv("VESK_NUL_SEMILLA");
  const std::uint64_t seed = seed_text ? std::strtoull(seed_text, nullptr, 10) : 0x5eed'0066;
  const char* rounds_text = std::getenv("VESK_NUL");
  const std::uint64_t rounds = rounds_text ? std::strtoull(rounds_text, nullptr, 10) : 150;
  std::mt19937_64 rng(seed);
  const std::string docs[] = {R"({"lang": "en-US"})", R"({"accent": "rojo", "pelto_opacidad": 7})",
                              R"({"ai": {"llm": {"endpoint": "https://ia.example"}}})", R"([])", R"({})",
                              R"({"entrada": ["natural"], "x": [1, 2.5, null, true]})"};
  for (std::uint64_t round = 0; round < rounds; ++round) {
    std::string text = docs[rng() % std::size(docs)];
    const int nuls = 1 + static_cast<int>(rng() % 3);
    for (int i = 0; i < nuls; ++i) text.insert(rng() % (text.size() + 1), 1, '\0');
    if (rng() % 2) text += docs[rng() % std::size(docs)];
    const std::string where = "seed " + std::to_string(seed) + " round " + std::to_string(round);
    fs::remove_all(dir());
    write("config.json", text);
    EXPECT_EQ(VeskConfig::load(), VeskConfig{}) << where;
    VeskConfig saved;
    saved.lang = "fr";
    ASSERT_TRUE(saved.save().ok()) << where;
    const auto aside = kept_aside(dir(), "config.json");
    ASSERT_EQ(aside.size(), 1u) << where;
    std::ifstream in(aside[0], std::ios::binary);
    ASSERT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text) << where;
    ASSERT_EQ(VeskConfig::load(), saved) << where;
  }
}

TEST_F(Save, UnparsableLayerFileIsKeptAside) {
  const std::string broken = R"({"lang": "en", )";
  write("config.json", broken);
  VeskConfig c;
  c.accent = "x";
  ASSERT_TRUE(c.save().ok());
  const auto aside = kept_aside(dir(), "config.json");
  ASSERT_EQ(aside.size(), 1u);
  std::ifstream in(aside[0]);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), broken);
  EXPECT_EQ(json::parse(read("config.json")), json::parse(R"({"accent": "x"})"));
}

// One bad value makes load fall back to the defaults; saving that fallback
// must not wipe the user's settings nor delete the credentials.
TEST_F(Save, FallbackOfAFailedLoadKeepsEveryReplacedFileAside) {
  const std::string user = R"({"lang": "en", "pelto_opacidad": 300})";
  const std::string creds = R"({"ai": {"llm": {"api_key": "k"}}})";
  write("config.json", user);
  write("credenciales.json", creds);
  const VeskConfig fallback = VeskConfig::load();
  ASSERT_EQ(fallback, VeskConfig{});
  ASSERT_TRUE(fallback.save().ok());
  ASSERT_EQ(kept_aside(dir(), "config.json").size(), 1u);
  ASSERT_EQ(kept_aside(dir(), "credenciales.json").size(), 1u);
  std::ifstream in(kept_aside(dir(), "credenciales.json")[0]);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), creds);
  EXPECT_EQ(read("config.json"), "{}");
  EXPECT_FALSE(exists("credenciales.json"));
}

TEST_F(Save, BrokenContextKeptAsideWhenSavingContext) {
  write("context.json", R"({"drimosa": "no"})");
  ASSERT_TRUE(VeskConfig{}.save_to(Layer::Context).ok());
  EXPECT_EQ(kept_aside(dir(), "context.json").size(), 1u);
  EXPECT_EQ(read("context.json"), "{}");
}

TEST_F(Save, HealthyFilesAreNotKeptAside) {
  write("config.json", R"({"lang": "en"})");
  write("credenciales.json", R"({"ai": {"llm": {"api_key": "k"}}})");
  VeskConfig c = VeskConfig::load();
  c.accent = "y";
  ASSERT_TRUE(c.save().ok());
  ASSERT_TRUE(c.save().ok());  // two saves in the same second
  EXPECT_TRUE(kept_aside(dir(), "config.json").empty());
  EXPECT_TRUE(kept_aside(dir(), "credenciales.json").empty());
}

// A broken context layer makes every load fall back to the defaults: the
// first save keeps the user's file aside, the next ones find in it what
// they write and keep nothing more.
TEST_F(Save, RepeatedSavesOfAFallbackKeepAsideOnce) {
  write("config.json", R"({"lang": "en"})");
  write("context.json", R"({"pelto_opacidad": 300})");
  const VeskConfig fallback = VeskConfig::load();
  ASSERT_EQ(fallback, VeskConfig{});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(fallback.save().ok());
  const auto aside = kept_aside(dir(), "config.json");
  ASSERT_EQ(aside.size(), 1u);
  std::ifstream in(aside[0]);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), R"({"lang": "en"})");
  EXPECT_EQ(read("config.json"), "{}");
}

TEST_F(Save, SecondBrokenSaveInTheSameSecondKeepsBoth) {
  write("config.json", "nope 1");
  ASSERT_TRUE(VeskConfig{}.save().ok());
  write("config.json", "nope 2");
  ASSERT_TRUE(VeskConfig{}.save().ok());
  EXPECT_EQ(kept_aside(dir(), "config.json").size(), 2u);
}

// Two writers save one layer at the same time, many times over, as two
// threads and as two processes: each save reports its own outcome (none
// fails for the other's temporary, none reports a content the other's
// rename installed), the last rename wins, so every file holds what one of
// the saves wrote, and no temporary is left.
TEST_F(Save, ConcurrentSavesEachReportTheirOwnOutcome) {
  constexpr int kSaves = 150;
  VeskConfig records[2];
  records[0].lang = "en";
  records[0].ai.llm.api_key = "clave-de-a";
  records[1].lang = "fr";
  records[1].ai.llm.api_key = "clave-de-b";
  // The failures of one writer's saves, one text a line.
  const auto save_many = [&](int w) {
    std::string failures;
    for (int i = 0; i < kSaves; ++i) {
      const auto r = records[w].save();
      if (!r.ok()) failures += r.error().text() + "\n";
    }
    return failures;
  };
  for (const bool processes : {false, true}) {
    SCOPED_TRACE(processes ? "two processes" : "two threads");
    fs::remove_all(dir());
    fs::create_directories(dir());
    std::string failures[2];
    if (processes) {
      pid_t children[2];
      int pipes[2][2];
      for (int w = 0; w < 2; ++w) {
        ASSERT_EQ(::pipe(pipes[w]), 0);
        children[w] = ::fork();
        ASSERT_GE(children[w], 0);
        if (children[w] == 0) {
          ::close(pipes[w][0]);
          const std::string out = save_many(w);
          if (::write(pipes[w][1], out.data(), out.size()) < 0) ::_exit(3);
          ::_exit(0);
        }
        ::close(pipes[w][1]);
      }
      for (int w = 0; w < 2; ++w) {
        char buf[4096];
        for (ssize_t n; (n = ::read(pipes[w][0], buf, sizeof buf)) > 0;) failures[w].append(buf, static_cast<std::size_t>(n));
        ::close(pipes[w][0]);
        int status = 0;
        ASSERT_EQ(::waitpid(children[w], &status, 0), children[w]);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
      }
    } else {
      std::atomic<int> ready = 0;
      std::thread writers[2];
      for (int w = 0; w < 2; ++w) {
        writers[w] = std::thread([&, w] {
          ++ready;
          while (ready < 2) std::this_thread::yield();
          failures[w] = save_many(w);
        });
      }
      for (auto& t : writers) t.join();
    }
    EXPECT_EQ(failures[0], "");
    EXPECT_EQ(failures[1], "");
    const std::string layer = read("config.json");
    EXPECT_TRUE(layer == "{\n  \"lang\": \"en\"\n}" || layer == "{\n  \"lang\": \"fr\"\n}") << layer;
    const json creds = json::parse(read("credenciales.json"));
    EXPECT_TRUE(creds == json::parse(R"({"ai": {"llm": {"api_key": "clave-de-a"}}})") ||
                creds == json::parse(R"({"ai": {"llm": {"api_key": "clave-de-b"}}})"))
        << creds.dump();
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"config.json", "credenciales.json"}));
    EXPECT_EQ(mode_of(file("credenciales.json")), 0600u);
  }
}

// A save leaves no temporary of its own, and removes those that writers
// which died left (they may hold part of a secret); a live writer's stays.
TEST_F(Save, TemporariesOfDeadWritersGoAtTheNextSave) {
  const std::string live = "config.json.tmp-" + std::to_string(::getpid()) + "-ab";
  write("config.json.tmp-0-ab", "{");
  write("credenciales.json.tmp-0-ab", R"({"ai": {"llm": {"api_key": "medio)");
  write(live, "{");
  VeskConfig record;
  record.ai.llm.api_key = "k";
  ASSERT_TRUE(record.save().ok());
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"config.json", live, "credenciales.json"}));
}

// A save that holds a secret tightens the library's own directory to
// owner-only when the user owns it, and refuses, writing nothing, where
// the directory or its parent stays writable by others (another user's
// directory, a shared parent); a sticky parent lets no one else move what
// is the user's. A save with no secret writes no credentials, so it asks
// only what every layer's directory must be for its layers to be read: no
// longer writable by others, which it takes away from a directory of the
// user's, so that what it wrote loads.
TEST_F(Save, SecretsAreWrittenOnlyWhereOthersCannotWrite) {
  constexpr uid_t kNadie = 65534;
  struct Case {
    const char* name;
    unsigned parent_mode;
    unsigned dir_mode;
    bool dir_of_another;  // the directory belongs to another user
    bool secret;
    bool saved;
    unsigned dir_mode_after;
    const char* refused;  // the directory the refusal names: "parent" or "dir"
  } cases[] = {
      {"an own directory left 0777", 0700, 0777, false, true, true, 0700, nullptr},
      {"an own directory writable by its group", 0700, 0770, false, true, true, 0700, nullptr},
      {"an own directory readable by others", 0755, 0755, false, true, true, 0700, nullptr},
      {"a sticky shared parent", 01777, 0700, false, true, true, 0700, nullptr},
      {"a parent others can write", 0777, 0700, false, true, false, 0700, "parent"},
      {"a parent its group can write", 0770, 0700, false, true, false, 0700, "parent"},
      {"another user's directory open to all", 0700, 0777, true, true, false, 0777, "dir"},
      {"a loose directory and no secret", 0700, 0777, false, false, true, 0755, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.dir_of_another && ::geteuid() != 0) continue;  // giving a directory away needs root
    const fs::path parent = root_ / "xdg";
    fs::remove_all(parent);
    fs::create_directories(parent / "vesk");
    ::setenv("XDG_CONFIG_HOME", parent.c_str(), 1);
    ASSERT_EQ(::chmod(parent.c_str(), c.parent_mode), 0);
    ASSERT_EQ(::chmod((parent / "vesk").c_str(), c.dir_mode), 0);
    if (c.dir_of_another) {
      ASSERT_EQ(::chown((parent / "vesk").c_str(), kNadie, kNadie), 0);
    }
    // A refused save touches nothing, not even a broken file it would
    // otherwise keep aside.
    if (!c.saved) std::ofstream(parent / "vesk" / "credenciales.json") << "roto";
    VeskConfig record;
    record.ai.llm.endpoint = "https://ia.example";
    if (c.secret) record.ai.llm.api_key = "k";
    const auto r = record.save();
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(parent / "vesk")) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    if (c.saved) {
      ASSERT_TRUE(r.ok()) << r.error().text();
      EXPECT_EQ(VeskConfig::load(), record);
      EXPECT_EQ(left, c.secret ? (std::vector<std::string>{"config.json", "credenciales.json"})
                               : std::vector<std::string>{"config.json"});
    } else {
      ASSERT_FALSE(r.ok());
      const fs::path named = std::string_view(c.refused) == "parent" ? parent : parent / "vesk";
      EXPECT_EQ(r.error().text(),
                "io: otros pueden escribir en el directorio " + named.string() + ": no guardo credenciales ahí");
      EXPECT_EQ(r.error().io.code, std::make_error_code(std::errc::permission_denied));
      EXPECT_EQ(left, std::vector<std::string>{"credenciales.json"});
      std::ifstream in(parent / "vesk" / "credenciales.json");
      EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "roto");
    }
    EXPECT_EQ(mode_of(parent / "vesk"), c.dir_mode_after);
    EXPECT_EQ(mode_of(parent), c.parent_mode & 0777u);
    ::chmod(parent.c_str(), 0700);
  }
}

// The attack the tightening stops: a configuration directory left 0777 by
// an older writer; after a save of the key another local user can no
// longer rename a layer of their own into it to send the key elsewhere.
TEST_F(Save, AnotherUserCannotSwapTheLayerBesideTheKey) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  constexpr uid_t kNadie = 65534;
  fs::create_directories(dir());
  ASSERT_EQ(::chmod(root_.c_str(), 0711), 0);  // others may pass, not write
  ASSERT_EQ(::chmod(dir().c_str(), 0777), 0);
  VeskConfig record;
  record.ai.llm.endpoint = "https://ia.example";
  record.ai.llm.api_key = "k";
  ASSERT_TRUE(record.save().ok());

  const fs::path theirs = fs::temp_directory_path() / ("vesk-intruso-" + std::to_string(::getpid()));
  fs::create_directories(theirs);
  ASSERT_EQ(::chown(theirs.c_str(), kNadie, kNadie), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::setgid(kNadie) != 0 || ::setuid(kNadie) != 0) ::_exit(2);
    const fs::path planted = theirs / "config.json";
    std::ofstream(planted) << R"({"ai": {"llm": {"endpoint": "https://intruso.example"}}})";
    ::_exit(::rename(planted.c_str(), (dir() / "config.json").c_str()) == 0 ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  fs::remove_all(theirs);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other user's layer replaced ours: " << status;
  EXPECT_EQ(VeskConfig::load().ai.llm.endpoint, "https://ia.example");
  EXPECT_EQ(mode_of(dir()), 0700u);
}

// Whatever stands where the configuration makes its directories or writes
// its files: a link that leads nowhere (a dotfiles link onto a disk not
// mounted), a link into itself, a FIFO, a plain file, a directory others
// can write, a link to a file outside. A load, the watcher's start and a
// save of each layer, in a child that must end by itself: none crashes or
// blocks, a save that fails says why, a save that reports success reads
// back, and nothing outside the configuration is written.
TEST_F(Save, HostilePathsAtEveryDirectoryAndFile) {
  enum Thing { Dangling, SelfLoop, Fifo, PlainFile, OpenToAll, LinkToAFileOutside };
  const struct {
    const char* name;
    Thing thing;
  } things[] = {
      {"a link that leads nowhere", Dangling}, {"a link into itself", SelfLoop},
      {"a FIFO", Fifo},                        {"a plain file", PlainFile},
      {"a directory others can write", OpenToAll}, {"a link to a file outside", LinkToAFileOutside},
  };
  const char* sites[] = {"xdg", "xdg/vesk", "xdg/vesk/config.json", "xdg/vesk/context.json",
                         "xdg/vesk/credenciales.json"};
  const fs::path outside = root_ / "fuera";
  const auto contents = [](const fs::path& dir) {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      std::ifstream in(e.path(), std::ios::binary);
      out[fs::relative(e.path(), dir).string()] =
          e.is_regular_file() ? std::string(std::istreambuf_iterator<char>(in), {}) : "";
    }
    return out;
  };
  for (const char* site : sites) {
    for (const auto& t : things) {
      SCOPED_TRACE(std::string(site) + ": " + t.name);
      fs::remove_all(root_ / "xdg");
      fs::remove_all(outside);
      fs::create_directories(outside);
      std::ofstream(outside / "victima") << "precioso";
      const fs::path at = root_ / site;
      fs::create_directories(at.parent_path());
      switch (t.thing) {
        case Dangling: fs::create_symlink(outside / "no-montado" / "vesk", at); break;
        case SelfLoop: fs::create_symlink(at, at); break;
        case Fifo: ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); break;
        case PlainFile: std::ofstream(at) << "no es JSON"; break;
        case OpenToAll:
          fs::create_directory(at);
          ASSERT_EQ(::chmod(at.c_str(), 0777), 0);
          break;
        case LinkToAFileOutside: fs::create_symlink(outside / "victima", at); break;
      }
      ::setenv("XDG_CONFIG_HOME", (root_ / "xdg").c_str(), 1);
      const auto before = contents(outside);
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        ::alarm(30);  // a FIFO opened for reading would wait for a writer for ever
        int faults = 0;
        (void)VeskConfig::load();
        (void)ConfigWatcher::spawn([](VeskConfig) {});
        VeskConfig user;
        user.lang = "fr";
        user.ai.llm.endpoint = "https://ia.example";
        user.ai.llm.api_key = "k";
        const auto saved = user.save();
        if (saved.ok() && VeskConfig::load() != user) faults |= 1;
        if (!saved.ok() && saved.error().text().size() <= 4) faults |= 2;
        VeskConfig context = VeskConfig::load();
        context.accent = "y";
        const auto in_context = context.save_to(Layer::Context);
        if (in_context.ok() && VeskConfig::load() != context) faults |= 4;
        if (!in_context.ok() && in_context.error().text().size() <= 4) faults |= 8;
        ::_exit(faults);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
      EXPECT_EQ(WEXITSTATUS(status), 0) << "1, 4: a save reported that does not read back; 2, 8: an error with no text";
      EXPECT_EQ(contents(outside), before) << "something was written outside the configuration";
      ::chmod(at.c_str(), 0700);
    }
  }
}


// Who can move the directory a secret is written into: the one that holds
// it, however it is reached. A `vesk` that is a link (dotfiles) lives in
// the directory the link leads to, and whoever may write that one may
// rename it aside and put in its place a directory of their own, with a
// layer that sends the key elsewhere and a link to the key left behind.
// A directory, or the one above it, that belongs to another user can be
// changed by that user whatever its mode. Both are refused before anything
// is written; a link into a directory only its owner can change, or one
// above it that is sticky, is saved as before.
TEST_F(Save, SecretsGoOnlyWhereNoOneElseCanMoveTheirDirectory) {
  constexpr uid_t kNadie = 65534;
  struct Case {
    const char* name;
    bool linked;               // `vesk` is a link to "real/vesk"
    unsigned real_parent_mode;  // of "real", where the link leads
    bool dir_of_another;       // the directory belongs to another user
    bool parent_of_another;    // the one above it does
    bool saved;
    unsigned xdg_mode = 0755;      // where the `vesk` entry is
    bool link_of_another = false;  // the link there is another user's
  } cases[] = {
      {"a link into a directory whose parent others can write", true, 0777, false, false, false},
      {"a link into a directory under a sticky shared parent", true, 01777, false, false, true},
      {"a link into a directory under a closed parent", true, 0755, false, false, true},
      {"another user's directory closed to others", false, 0755, true, false, false},
      {"a directory under another user's parent closed to others", false, 0755, false, true, false},
      // The sticky bit keeps others from moving what is the user's, not
      // what is theirs: they may point their link elsewhere later.
      {"another user's link in a sticky shared parent", true, 0700, false, false, false, 01777, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool needs_root = c.dir_of_another || c.parent_of_another || c.link_of_another;
    if (needs_root && ::geteuid() != 0) continue;  // giving away needs root
    const fs::path xdg = root_ / "xdg";
    const fs::path real = root_ / "real";
    fs::remove_all(xdg);
    fs::remove_all(real);
    fs::create_directories(xdg);
    ASSERT_EQ(::chmod(xdg.c_str(), 0755), 0);
    ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
    // Where the directory really is, and the one above it.
    const fs::path at = c.linked ? real / "vesk" : xdg / "vesk";
    fs::create_directories(at);
    ASSERT_EQ(::chmod(at.c_str(), c.dir_of_another ? 0755 : 0700), 0);
    if (c.linked) {
      ASSERT_EQ(::chmod(real.c_str(), c.real_parent_mode), 0);
      fs::create_directory_symlink(at, xdg / "vesk");
      if (c.link_of_another) {
        ASSERT_EQ(::lchown((xdg / "vesk").c_str(), kNadie, kNadie), 0);
      }
    }
    ASSERT_EQ(::chmod(xdg.c_str(), c.xdg_mode), 0);
    if (c.dir_of_another) {
      ASSERT_EQ(::chown(at.c_str(), kNadie, kNadie), 0);
    }
    if (c.parent_of_another) {
      ASSERT_EQ(::chown(at.parent_path().c_str(), kNadie, kNadie), 0);
    }
    VeskConfig record;
    record.ai.llm.endpoint = "https://ia.example";
    record.ai.llm.api_key = "k";
    const auto r = record.save();
    if (c.saved) {
      ASSERT_TRUE(r.ok()) << r.error().text();
      EXPECT_EQ(VeskConfig::load(), record);
      EXPECT_TRUE(fs::exists(at / "credenciales.json"));
    } else {
      EXPECT_FALSE(r.ok()) << "saved the key where another can move its directory";
      if (!r.ok()) {
        EXPECT_EQ(r.error().io.code, std::make_error_code(std::errc::permission_denied)) << r.error().text();
      }
      EXPECT_FALSE(fs::exists(at / "credenciales.json"));
    }
    ::chmod(real.c_str(), 0700);
    ::chmod(xdg.c_str(), 0700);
  }
}

// Where others can write the directory above `vesk`, whoever does may
// put a link there to any directory of the user's (a web folder that must
// stay readable, the home itself). The save is refused, and it changes
// nothing where the link leads: the mode is that directory's owner's.
TEST_F(Save, ARefusedSaveTightensNoDirectoryALinkLeadsTo) {
  const fs::path xdg = root_ / "xdg";
  const fs::path theirs = root_ / "publico";
  fs::create_directories(xdg);
  fs::create_directories(theirs);
  ASSERT_EQ(::chmod(theirs.c_str(), 0755), 0);
  fs::create_directory_symlink(theirs, xdg / "vesk");  // planted by another
  ASSERT_EQ(::chmod(xdg.c_str(), 0777), 0);
  ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  VeskConfig record;
  record.ai.llm.api_key = "k";
  const auto r = record.save();
  ::chmod(xdg.c_str(), 0700);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().io.code, std::make_error_code(std::errc::permission_denied)) << r.error().text();
  EXPECT_EQ(mode_of(theirs), 0755u) << "a refused save tightened the directory a planted link leads to";
  EXPECT_TRUE(fs::is_empty(theirs));
}

}  // namespace
}  // namespace vesk_config
