// Sparse saves, the credentials split, the modes and temporaries a save
// leaves, and what a save keeps aside.

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string_view>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "fixture.hpp"
#include "vesk_config/layers.hpp"
#include "vesk_config/save.hpp"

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
  fs::create_directories(file("config.json.tmp"));  // the temporary cannot be opened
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
// write, and the credentials are 0600. A layer file an earlier save left
// writable by others is replaced by one that is not.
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
  user.lang = "es";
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

}  // namespace
}  // namespace vesk_config
