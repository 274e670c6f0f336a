#pragma once
// The AT-SPI bridge behind Adapter: registration, the D-Bus loop on its own
// thread, the answers from the current snapshot, and the events.

#include <dbus/dbus.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "a11y/adapter.hpp"
#include "events.hpp"
#include "snapshot.hpp"

namespace a11y {

struct Adapter::Impl {
  Impl(Config c, Handlers h);
  ~Impl();

  // Caller's side.
  void start(std::string session_address, std::optional<std::string> a11y_address);
  void publish(TreeUpdate tree);
  void set_window_focus(bool focused);
  void set_frame(WindowFrame frame);
  std::shared_ptr<const Snapshot> snapshot() const;
  void turn_off(Error why);
  void wake();

  // Bridge thread.
  void run(std::string session_address, std::optional<std::string> a11y_address);
  DBusConnection* connect(const std::string& address);
  std::optional<std::string> a11y_bus_address(const std::string& session_address);
  bool register_app(const std::string& a11y_address);
  // Sends and waits for the reply (nullptr on an error, a timeout or stop).
  DBusMessage* call(DBusConnection* c, DBusMessage* msg);
  void loop();
  void apply_pending();
  void emit_pending();
  void emit(const Event& e);
  void unregister();
  DBusHandlerResult on_message(DBusMessage* m);
  DBusHandlerResult on_signal(DBusMessage* m);
  void note_call();

  Config config;
  Handlers handlers;

  mutable std::mutex mu;
  // Guarded by mu. `current` is written by the bridge thread only; the
  // rest is what the caller handed over since.
  std::shared_ptr<const Snapshot> current;
  std::optional<TreeUpdate> pending;
  bool window_active = false;
  WindowFrame frame;
  bool window_changed = false;
  std::optional<Error> reason;              // guarded by mu

  std::atomic<bool> active{false};
  std::atomic<BridgeState> state{BridgeState::Starting};
  std::atomic<bool> stop{false};
  int wake_fd = -1;
  std::thread thread;

  // Owned by the bridge thread.
  DBusConnection* conn = nullptr;
  std::string unique_name;
  std::string desktop_bus;
  std::string desktop_path;
  std::int32_t app_id = 0;
  std::shared_ptr<const Snapshot> emitted;
};

}  // namespace a11y
