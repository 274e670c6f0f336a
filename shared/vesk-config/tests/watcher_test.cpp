// The watcher over real files. Waits for what must arrive are generous; what
// must not arrive is judged after a later control change that does arrive,
// so a slow machine can only make these tests pass late, never fail.

#include <pthread.h>
#include <sys/inotify.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../src/file_watcher.hpp"
#include "fixture.hpp"
#include "vesk_config/watcher.hpp"

namespace vesk_config {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto kArrives = 20s;

struct Calls {
  std::mutex m;
  std::condition_variable cv;
  std::vector<VeskConfig> configs;
  std::vector<std::string> threads;

  // Waits until a call satisfies `pred`; true when one did.
  template <class P>
  bool wait_for(P pred) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, kArrives, [&] {
      for (const auto& c : configs) {
        if (pred(c)) return true;
      }
      return false;
    });
  }
  std::vector<VeskConfig> all() {
    std::lock_guard lock(m);
    return configs;
  }
};

ConfigWatcher::Callback recorder(const std::shared_ptr<Calls>& calls) {
  return [calls](VeskConfig c) {
    char name[32] = {};
    ::pthread_getname_np(::pthread_self(), name, sizeof name);
    {
      std::lock_guard lock(calls->m);
      calls->configs.push_back(std::move(c));
      calls->threads.emplace_back(name);
    }
    calls->cv.notify_all();
  };
}

class Watcher : public testing::ConfigHome {
 protected:
  // Replaces a file by a rename, as a save does: one event for its name.
  void replace(const std::string& name, const std::string& text) const {
    write(name + ".swap", text);
    fs::rename(file(name + ".swap"), file(name));
  }
  auto lang_is(const std::string& lang) const {
    return [lang](const VeskConfig& c) { return c.lang == lang; };
  }
};

TEST_F(Watcher, UserEditReachesCallbackOnceOnTheDebounceThread) {
  auto calls = std::make_shared<Calls>();
  auto w = ConfigWatcher::spawn(recorder(calls));
  ASSERT_TRUE(w.ok()) << w.error().text();
  EXPECT_TRUE(w->has_thread());

  VeskConfig c;
  c.lang = "en";
  ASSERT_TRUE(c.save().ok());  // temporary file written, then renamed
  ASSERT_TRUE(calls->wait_for(lang_is("en")));
  EXPECT_EQ(calls->all().at(0), c);

  replace("context.json", R"({"lang": "fr"})");  // control
  ASSERT_TRUE(calls->wait_for(lang_is("fr")));
  const auto all = calls->all();
  EXPECT_EQ(all.size(), 2u);
  std::lock_guard lock(calls->m);
  for (const auto& t : calls->threads) EXPECT_EQ(t, "vesk-config-deb");
}

TEST_F(Watcher, BurstOfChangesGivesFewerReloads) {
  auto calls = std::make_shared<Calls>();
  auto w = ConfigWatcher::spawn(recorder(calls));
  ASSERT_TRUE(w.ok());
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 10; ++i) replace("context.json", R"({"lang": "v)" + std::to_string(i) + R"("})");
  const auto burst = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(calls->wait_for(lang_is("v9")));
  replace("config.json", R"({"accent": "control"})");
  ASSERT_TRUE(calls->wait_for([](const VeskConfig& c) { return c.accent == "control"; }));
  const auto all = calls->all();
  EXPECT_LT(all.size(), 6u);
  // A reload waits for a quiet of kQuiet after a change it was told of, and
  // it was told of none before the burst began: when the whole burst took
  // less than that, every reload came after its last change and read only
  // its last state.
  if (burst < detail::kQuiet) {
    for (std::size_t i = 0; i + 1 < all.size(); ++i) EXPECT_EQ(all[i].lang, "v9") << "reload " << i;
  }
  EXPECT_EQ(all.back().lang, "v9");
  EXPECT_EQ(all.back().accent, "control");
}

TEST_F(Watcher, OtherFilesDoNotReachTheCallback) {
  fs::create_directories(dir() / "sub");
  auto calls = std::make_shared<Calls>();
  auto w = ConfigWatcher::spawn(recorder(calls));
  ASSERT_TRUE(w.ok());
  replace("credenciales.json", R"({"ai": {"llm": {"api_key": "k"}}})");
  write("config.json.tmp", "{}");
  write("notas.txt", "x");
  std::ofstream(dir() / "sub" / "config.json") << "{}";
  std::this_thread::sleep_for(600ms);

  replace("config.json", R"({"lang": "control"})");
  ASSERT_TRUE(calls->wait_for(lang_is("control")));
  std::this_thread::sleep_for(400ms);
  const auto all = calls->all();
  ASSERT_FALSE(all.empty());
  for (const auto& c : all) EXPECT_EQ(c.lang, "control");  // no reload before the control change
  EXPECT_EQ(all.back().ai.llm.api_key, "k");               // credentials are read with the next reload
}

TEST_F(Watcher, DeletingTheUserFileReloadsWithoutIt) {
  write("config.json", R"({"lang": "en"})");
  auto calls = std::make_shared<Calls>();
  auto w = ConfigWatcher::spawn(recorder(calls));
  ASSERT_TRUE(w.ok());
  fs::remove(file("config.json"));
  ASSERT_TRUE(calls->wait_for([](const VeskConfig& c) { return c == VeskConfig{}; }));
}

TEST_F(Watcher, BadValueReloadsAsDefaults) {
  auto calls = std::make_shared<Calls>();
  auto w = ConfigWatcher::spawn(recorder(calls));
  ASSERT_TRUE(w.ok());
  replace("config.json", R"({"lang": "en"})");
  ASSERT_TRUE(calls->wait_for(lang_is("en")));
  replace("config.json", R"({"lang": "en", "pelto_opacidad": -1})");
  ASSERT_TRUE(calls->wait_for([](const VeskConfig& c) { return c == VeskConfig{}; }));
}

TEST_F(Watcher, MissingDirectoryIsCreated) {
  ::setenv("XDG_CONFIG_HOME", (root_ / "a" / "b").c_str(), 1);
  auto calls = std::make_shared<Calls>();
  auto w = ConfigWatcher::spawn(recorder(calls));
  ASSERT_TRUE(w.ok()) << w.error().text();
  const fs::path d = root_ / "a" / "b" / "vesk";
  EXPECT_TRUE(fs::is_directory(d));
  std::ofstream(d / "config.json") << R"({"lang": "en"})";
  ASSERT_TRUE(calls->wait_for(lang_is("en")));
}

TEST_F(Watcher, UncreatableDirectoryIsAnIoError) {
  std::ofstream(root_ / "vesk") << "a file in the directory's place";
  const auto w = ConfigWatcher::spawn([](VeskConfig) {});
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().kind, ConfigErrorKind::Io);
}

// Dropping the watcher ends the debounce thread without a last reload: the
// thread's end releases the callback, and with it this token.
TEST_F(Watcher, DroppingEndsTheThreadWithoutCallingAgain) {
  auto calls = std::make_shared<Calls>();
  std::weak_ptr<Calls> alive = calls;
  {
    auto w = ConfigWatcher::spawn(recorder(calls));
    ASSERT_TRUE(w.ok());
    calls.reset();
  }
  const auto deadline = std::chrono::steady_clock::now() + kArrives;
  while (!alive.expired() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(alive.expired());
}

TEST_F(Watcher, LayerWatcherErrors) {
  auto [sender, receiver] = detail::ChangeChannel::make();
  const auto no_parent = detail::spawn_layer_watcher("config.json", sender, true);
  ASSERT_FALSE(no_parent.ok());
  EXPECT_EQ(no_parent.error().text(), "io: config path sin parent");
  EXPECT_NE(no_parent.error().io.code, std::errc::no_such_file_or_directory);

  const auto absent = detail::spawn_layer_watcher(root_ / "nada" / "config.json", sender, false);
  ASSERT_FALSE(absent.ok());
  EXPECT_EQ(absent.error().text(), "io: directorio de capa de sistema ausente");
  EXPECT_EQ(absent.error().io.code, std::errc::no_such_file_or_directory);
  EXPECT_FALSE(fs::exists(root_ / "nada"));

  std::ofstream(root_ / "plain") << "not a directory";
  const auto not_dir = detail::spawn_layer_watcher(root_ / "plain" / "config.json", sender, false);
  ASSERT_FALSE(not_dir.ok());
  EXPECT_EQ(not_dir.error().kind, ConfigErrorKind::Watch);
  EXPECT_EQ(not_dir.error().text().rfind("watch: ", 0), 0u);
}

// The debounce on a virtual clock: the changes arrive at scripted times,
// and a wait for the quiet either meets the next change or lets 200 ms
// pass.
class ScriptedChanges {
 public:
  using Ms = std::chrono::milliseconds;
  explicit ScriptedChanges(std::vector<Ms> at) : at_(std::move(at)) {}

  detail::ChangeChannel::Recv recv(detail::Change&) {
    if (next_ == at_.size()) return detail::ChangeChannel::Recv::Disconnected;
    now_ = at_[next_++];
    return detail::ChangeChannel::Recv::Message;
  }
  detail::ChangeChannel::Recv recv_for(detail::Change&, Ms quiet) {
    if (next_ < at_.size() && at_[next_] <= now_ + quiet) {
      now_ = at_[next_++];
      return detail::ChangeChannel::Recv::Message;
    }
    now_ += quiet;
    return detail::ChangeChannel::Recv::Timeout;
  }
  Ms now() const { return now_; }

 private:
  std::vector<Ms> at_;
  std::size_t next_ = 0;
  Ms now_{0};
};

TEST(Debounce, ABurstReloadsOnce200MsAfterItsLastChange) {
  using Ms = std::chrono::milliseconds;
  const struct {
    const char* name;
    std::vector<Ms> changes;
    std::vector<Ms> reloads;
  } cases[] = {
      {"one change", {Ms{0}}, {Ms{200}}},
      {"changes 50 ms apart are one burst", {Ms{0}, Ms{50}, Ms{100}, Ms{150}}, {Ms{350}}},
      {"a change 200 ms after the last still joins it", {Ms{0}, Ms{200}}, {Ms{400}}},
      {"a change after the quiet starts a new burst", {Ms{0}, Ms{201}}, {Ms{200}, Ms{401}}},
      {"a long trickle never reloads in between", {Ms{0}, Ms{190}, Ms{380}, Ms{570}}, {Ms{770}}},
  };
  for (const auto& c : cases) {
    ScriptedChanges rx(c.changes);
    std::vector<Ms> reloads;
    detail::debounce(rx, [&] { reloads.push_back(rx.now()); });
    EXPECT_EQ(reloads, c.reloads) << c.name;
  }
}

TEST(ChangeHandler, FiltersByNameAndKind) {
  auto [sender, receiver] = detail::ChangeChannel::make();
  detail::ChangeHandler h{"config.json", sender};
  h.on_event(IN_MOVED_TO, "config.json");
  h.on_event(IN_ATTRIB, "config.json");
  h.on_event(IN_DELETE, "config.json");
  h.on_event(IN_CLOSE_WRITE, "config.json");  // access: ignored
  h.on_event(IN_OPEN, "config.json");
  h.on_event(IN_MODIFY, "config.json.tmp");
  h.on_event(IN_CREATE, "Config.json");
  detail::Change m;
  int n = 0;
  while (receiver.recv_for(m, 0ms) == detail::ChangeChannel::Recv::Message) ++n;
  EXPECT_EQ(n, 3);
}

TEST(Channel, DisconnectsWhenEverySenderIsGone) {
  auto [sender, receiver] = detail::ChangeChannel::make();
  {
    auto copy = sender;
    copy.send({});
    auto gone = std::move(sender);
  }
  detail::Change m;
  EXPECT_EQ(receiver.recv(m), detail::ChangeChannel::Recv::Message);  // queued first
  EXPECT_EQ(receiver.recv(m), detail::ChangeChannel::Recv::Disconnected);
}

}  // namespace
}  // namespace vesk_config
