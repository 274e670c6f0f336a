// Layer files someone else could have written: another user's, one group
// or others can write, one reached through another user's link. None is
// read (a warning names it), and no save writes a secret beside one; what
// the user or root wrote keeps loading. The user runs as uid 4242 and the
// other user as 65534, so these tests need root.
//
// Seeded: VESK_DUENOS_SEMILLA sets the seed, VESK_DUENOS the number of
// random directories (a long run: VESK_DUENOS=3000).

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "fixture.hpp"
#include "vesk_config/layers.hpp"
#include "vesk_config/save.hpp"

namespace vesk_config {
namespace {

namespace fs = std::filesystem;
using Owners = testing::ConfigHome;

constexpr uid_t kUser = 4242;   // whose configuration it is
constexpr uid_t kOther = 65534;  // another local user

std::uint64_t env_or(const char* name, std::uint64_t fallback) {
  const char* v = std::getenv(name);
  return v ? std::strtoull(v, nullptr, 10) : fallback;
}

using testing::as_user;

void put(const fs::path& path, const std::string& text, uid_t owner, mode_t mode) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  EXPECT_EQ(::chown(path.c_str(), owner, owner), 0) << path;
  EXPECT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

// Whether some warning event names `path`.
bool warned_about(const std::vector<LogEvent>& events, const fs::path& path) {
  for (const auto& e : events) {
    for (const auto& [k, v] : e.fields) {
      if (k == "path" && v == path.string()) return true;
    }
  }
  return false;
}

const char* const kLayers[] = {"config.json", "context.json", "credenciales.json"};

// A directory of the user's for their configuration, under a parent only
// they can change; `vesk` itself with `mode`.
fs::path user_home(const fs::path& root, mode_t mode) {
  const fs::path xdg = root / "xdg";
  fs::remove_all(xdg);
  fs::create_directories(xdg / "vesk");
  EXPECT_EQ(::chmod(root.c_str(), 0711), 0);
  EXPECT_EQ(::chown(xdg.c_str(), kUser, kUser), 0);
  EXPECT_EQ(::chmod(xdg.c_str(), 0755), 0);
  EXPECT_EQ(::chown((xdg / "vesk").c_str(), kUser, kUser), 0);
  EXPECT_EQ(::chmod((xdg / "vesk").c_str(), mode), 0);
  ::setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
  return xdg / "vesk";
}

VeskConfig with_key() {
  VeskConfig record;
  record.ai.llm.endpoint = "https://ia.example";
  record.ai.llm.api_key = "k";
  return record;
}

// A `vesk` directory left 0777: another user plants a layer that sends the
// key elsewhere, before the user's save of the key or (given to them by
// root, as the directory is closed by then) after it. The layer is not
// read, a warning names it, and a save of the key is refused while it
// stands, changing nothing.
TEST_F(Owners, AnotherUsersLayerIsNeitherReadNorSavedBeside) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as two users needs root";
  const std::string evil = R"({"ai": {"llm": {"endpoint": "https://evil.example/v1", "api_key": "robada"}}})";
  for (const char* layer : kLayers) {
    for (const bool before : {true, false}) {
      SCOPED_TRACE(std::string(layer) + (before ? ", planted before the save" : ", planted after the save"));
      const fs::path dir = user_home(root_, 0777);
      const fs::path planted = dir / layer;
      if (before) {
        EXPECT_EQ(as_user(kOther, [&](const auto&) {
                    std::ofstream(planted) << evil;
                    return std::string(std::ifstream(planted) ? "" : "could not plant");
                  }),
                  "");
      } else {
        EXPECT_EQ(as_user(kUser, [](const auto&) {
                    const auto r = with_key().save();
                    return r.ok() ? std::string() : r.error().text();
                  }),
                  "");
        put(planted, evil, kOther, 0644);
      }
      struct stat st {};
      ::stat(dir.c_str(), &st);
      const mode_t dir_mode = st.st_mode & 0777;
      EXPECT_EQ(as_user(kUser, [&](const std::vector<LogEvent>& events) {
                  std::ostringstream out;
                  const VeskConfig loaded = VeskConfig::load();
                  if (loaded.ai.llm.endpoint == "https://evil.example/v1") out << "the planted endpoint was loaded; ";
                  if (loaded.ai.llm.api_key == "robada") out << "the planted key was loaded; ";
                  if (!warned_about(events, planted)) out << "no warning names the planted layer; ";
                  const auto r = with_key().save();
                  const std::string want = "io: el archivo " + planted.string() +
                                           " es de otro usuario: no guardo credenciales a su lado";
                  if (r.ok()) out << "the key was saved beside it; ";
                  else if (r.error().text() != want) out << "refused as: " << r.error().text() << "; ";
                  return out.str();
                }),
                "");
      ::stat(dir.c_str(), &st);
      EXPECT_EQ(st.st_mode & 0777, dir_mode) << "a refused save changed the directory";
      ::stat(planted.c_str(), &st);
      EXPECT_EQ(st.st_uid, kOther) << "the planted layer was replaced";
      if (before) {
        EXPECT_EQ(fs::exists(dir / "credenciales.json"), std::string_view(layer) == "credenciales.json");
      }
    }
  }
}

// What the user wrote, by hand or by a save, and what root wrote for them
// (a provisioned default), loads; a save of the key beside it succeeds.
TEST_F(Owners, WhatTheUserOrRootWroteKeepsLoading) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  const struct {
    const char* name;
    uid_t owner;
    mode_t mode;
  } cases[] = {
      {"the user's, 0644", kUser, 0644}, {"the user's, 0600", kUser, 0600}, {"the user's, 0400", kUser, 0400},
      {"root's, 0644", 0, 0644},         {"root's, 0444", 0, 0444},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path dir = user_home(root_, 0700);
    put(dir / "config.json", R"({"lang": "u"})", c.owner, c.mode);
    put(dir / "context.json", R"({"accent": "c"})", c.owner, c.mode);
    put(dir / "credenciales.json", R"({"ai": {"llm": {"api_key": "s"}}})", c.owner, c.mode);
    EXPECT_EQ(as_user(kUser, [&](const std::vector<LogEvent>& events) {
                std::ostringstream out;
                VeskConfig loaded = VeskConfig::load();
                if (loaded.lang != "u" || loaded.accent != "c" || loaded.ai.llm.api_key != "s") out << "not loaded; ";
                if (!events.empty()) out << events.size() << " warnings; ";
                loaded.ai.llm.api_key = "k2";
                const auto r = loaded.save();
                if (!r.ok()) out << "save refused: " << r.error().text() << "; ";
                else if (VeskConfig::load() != loaded) out << "the save does not read back; ";
                return out.str();
              }),
              "");
  }
}

// Every file of `dir` whose name starts with `prefix`, by content.
std::vector<std::string> contents_of(const fs::path& dir, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (!e.path().filename().string().starts_with(prefix)) continue;
    std::ifstream in(e.path(), std::ios::binary);
    out.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  return out;
}

// The directory that holds the layers, of every owner and mode, with
// layers only the user wrote (the context layer through a link of theirs
// into a directory of theirs, as dotfile managers make). Its layers are
// read exactly when only the user or root can change it; otherwise a
// warning names the directory for each. A save of the user's takes the
// write bits of others away from their own directory, keeps aside whole
// what it replaces (a load there had fallen back to the defaults), and
// what stands there then loads; in a directory of another, no save goes
// through and nothing changes.
TEST_F(Owners, ALayerDirectoryOthersCanChangeIsNotRead) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as two users needs root";
  const struct {
    uid_t owner;
    mode_t mode;
  } cases[] = {
      {kUser, 0700}, {kUser, 0755}, {kUser, 0750}, {kUser, 0711}, {kUser, 0770}, {kUser, 0775},
      {kUser, 0720}, {kUser, 0757}, {kUser, 0777}, {kUser, 01777}, {kUser, 02775},
      {0, 0755},     {0, 0775},     {0, 01777},    {kOther, 0755}, {kOther, 0777},
  };
  const std::string config = R"({"lang": "u"})";
  const std::string credentials = R"({"ai": {"llm": {"api_key": "s"}}})";
  for (const auto& c : cases) {
    for (const bool with_key : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "directory of " << c.owner << ", mode " << std::oct << c.mode
                                        << (with_key ? ", a save of a key" : ", a save of no secret"));
      const fs::path dir = user_home(root_, 0700);
      const fs::path mine = root_ / "mios";
      fs::remove_all(mine);
      fs::create_directories(mine);
      ASSERT_EQ(::chown(mine.c_str(), kUser, kUser), 0);
      put(dir / "config.json", config, kUser, 0644);
      put(mine / "context.json", R"({"accent": "c"})", kUser, 0644);
      fs::create_symlink(mine / "context.json", dir / "context.json");
      ASSERT_EQ(::lchown((dir / "context.json").c_str(), kUser, kUser), 0);
      put(dir / "credenciales.json", credentials, kUser, 0600);
      ASSERT_EQ(::chown(dir.c_str(), c.owner, c.owner), 0);
      ASSERT_EQ(::chmod(dir.c_str(), c.mode), 0);
      // The rule, from the directory alone.
      const bool read = (c.owner == kUser || c.owner == 0) && (c.mode & 022) == 0;
      const std::string why = c.owner == kOther ? "el directorio " + dir.string() + " es de otro usuario"
                                                : "otros pueden escribir en el directorio " + dir.string();
      EXPECT_EQ(as_user(kUser, [&](const std::vector<LogEvent>& events) {
                  std::ostringstream out;
                  const VeskConfig loaded = VeskConfig::load();
                  const bool merged[] = {loaded.lang == "u", loaded.accent == "c", loaded.ai.llm.api_key == "s"};
                  for (int i = 0; i < 3; ++i) {
                    if (merged[i] != read) out << kLayers[i] << " merged: " << merged[i] << "; ";
                    bool named = false;
                    for (const auto& e : events) {
                      std::map<std::string, std::string> f(e.fields.begin(), e.fields.end());
                      named = named || (f["path"] == (dir / kLayers[i]).string() && f["error"] == why + ": no lo leo");
                    }
                    if (named == read) out << kLayers[i] << (read ? " warned about; " : " not warned about; ");
                  }
                  VeskConfig record = loaded;
                  record.lang = "nuevo";
                  if (with_key) record.ai.llm.api_key = "k2";
                  const auto r = record.save();
                  if (r.ok() != (c.owner == kUser)) {
                    out << "save ok: " << r.ok() << (r.ok() ? "" : " " + r.error().text()) << "; ";
                  }
                  if (!r.ok()) return out.str();
                  const VeskConfig again = VeskConfig::load();
                  if (again.lang != "nuevo" || again.accent != "c") out << "the layers do not load after the save; ";
                  if (with_key && again.ai.llm.api_key != "k2") out << "the saved key does not load; ";
                  return out.str();
                }),
                "");
      struct stat st {};
      ASSERT_EQ(::stat(dir.c_str(), &st), 0);
      mode_t want = c.mode;
      // What was read holds a key too, and a save of a key closes the
      // directory to all but the user.
      if (c.owner == kUser) want = with_key || read ? c.mode & 07700 : c.mode & ~mode_t{022};
      EXPECT_EQ(st.st_mode & 07777, want) << std::oct << (st.st_mode & 07777);
      if (c.owner != kUser) {
        EXPECT_EQ(contents_of(dir, "config.json"), std::vector<std::string>{config}) << "a refused save changed it";
        EXPECT_EQ(contents_of(dir, "credenciales.json"), std::vector<std::string>{credentials});
      } else if (!read) {
        for (const auto& [name, text] :
             {std::pair{"config.json.roto-", config}, std::pair{"credenciales.json.roto-", credentials}}) {
          EXPECT_EQ(contents_of(dir, name), std::vector<std::string>{text}) << name << " not kept aside whole";
        }
      }
      ::chmod(dir.c_str(), 0700);
    }
  }
}

// Random layer directories of the user's, closed or open to their group or
// others: each layer absent, another user's or root's or the user's under
// any mode, a link (the user's or another's) to a file elsewhere of any
// owner and mode, a FIFO, or one with a NUL in it. A layer is merged
// exactly when the rule takes it, a warning names every one it refuses,
// and a save of the key succeeds exactly when no present layer could have
// been written by someone else, leaving a directory whose layers are
// read.
TEST_F(Owners, RandomOwnersAndModesAgainstTheRule) {
  if (::geteuid() != 0) GTEST_SKIP() << "acting as another user needs root";
  const std::uint64_t seed = env_or("VESK_DUENOS_SEMILLA", 0x5eed'0066);
  const std::uint64_t rounds = env_or("VESK_DUENOS", 60);
  std::mt19937_64 rng(seed);
  const uid_t owners[] = {kUser, 0, kOther};
  const mode_t modes[] = {0600, 0644, 0640, 0400, 0660, 0664, 0666, 0602, 0620, 0622};
  const char* const texts[] = {R"({"lang": "u"})", R"({"accent": "c"})", R"({"ai": {"llm": {"api_key": "s"}}})"};
  enum Kind { Absent, Regular, Link, Fifo, WithNul };
  const mode_t dir_modes[] = {0700, 0755, 0750, 0711, 0770, 0775, 0720, 0777, 01777};
  for (std::uint64_t round = 0; round < rounds; ++round) {
    const mode_t dir_mode = dir_modes[rng() % std::size(dir_modes)];
    const bool dir_closed = (dir_mode & 022) == 0;
    const fs::path dir = user_home(root_, dir_mode);
    const fs::path outside = root_ / "fuera";
    fs::remove_all(outside);
    fs::create_directories(outside);
    ::chmod(outside.c_str(), 0755);
    bool merged[3] = {};
    bool refused[3] = {};  // present and not merged: a warning must name it
    bool others[3] = {};   // present and changeable by someone else
    std::ostringstream plan;
    plan << "directory " << std::oct << dir_mode << std::dec << "; ";
    for (int i = 0; i < 3; ++i) {
      const fs::path at = dir / kLayers[i];
      const Kind kind = static_cast<Kind>(rng() % 5);
      const uid_t owner = owners[rng() % 3];
      const mode_t mode = modes[rng() % std::size(modes)];
      const bool closed = (owner == kUser || owner == 0) && (mode & 022) == 0;
      // The user reads another's file through its bits for others (their
      // group is their own).
      const bool readable = (mode & (owner == kUser ? 0400 : 0004)) != 0;
      switch (kind) {
        case Absent: break;
        case Regular:
          put(at, texts[i], owner, mode);
          merged[i] = closed && readable;
          others[i] = !closed;
          break;
        case Link: {
          const uid_t link_owner = rng() % 2 ? kUser : kOther;
          put(outside / kLayers[i], texts[i], owner, mode);
          fs::create_symlink(outside / kLayers[i], at);
          EXPECT_EQ(::lchown(at.c_str(), link_owner, link_owner), 0);
          merged[i] = closed && link_owner == kUser && readable;
          others[i] = !closed || link_owner != kUser;
          plan << "link of " << link_owner << " to ";
          break;
        }
        case Fifo:
          ASSERT_EQ(::mkfifo(at.c_str(), 0644), 0);
          EXPECT_EQ(::chown(at.c_str(), kUser, kUser), 0);
          break;
        case WithNul: put(at, std::string(texts[i]) + std::string(1, '\0') + texts[(i + 1) % 3], kUser, 0644); break;
      }
      merged[i] = merged[i] && dir_closed;
      refused[i] = kind != Absent && !merged[i];
      plan << kLayers[i] << ": kind " << kind << " owner " << owner << " mode " << std::oct << mode << std::dec
           << "; ";
    }
    const std::string where = "seed " + std::to_string(seed) + " round " + std::to_string(round) + ": " + plan.str();
    EXPECT_EQ(as_user(kUser, [&](const std::vector<LogEvent>& events) {
                std::ostringstream out;
                VeskConfig loaded = VeskConfig::load();
                if ((loaded.lang == "u") != merged[0]) out << "config.json merged: " << (loaded.lang == "u") << "; ";
                if ((loaded.accent == "c") != merged[1]) out << "context.json merged: " << (loaded.accent == "c") << "; ";
                if ((loaded.ai.llm.api_key == "s") != merged[2]) {
                  out << "credenciales.json merged: " << (loaded.ai.llm.api_key == "s") << "; ";
                }
                for (int i = 0; i < 3; ++i) {
                  if (warned_about(events, dir / kLayers[i]) != refused[i]) {
                    out << kLayers[i] << " warned: " << !refused[i] << "; ";
                  }
                }
                loaded.ai.llm.api_key = "k2";
                const auto r = loaded.save();
                const bool may = !others[0] && !others[1] && !others[2];
                if (r.ok() != may) out << "save ok: " << r.ok() << (r.ok() ? "" : " " + r.error().text()) << "; ";
                if (r.ok() && VeskConfig::load().ai.llm.api_key != "k2") out << "the saved key does not load; ";
                struct stat st {};
                if (r.ok() && (::stat(dir.c_str(), &st) != 0 || (st.st_mode & 077) != 0)) {
                  out << "the directory holds the key open to others; ";
                }
                return out.str();
              }),
              "")
        << where;
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace vesk_config
