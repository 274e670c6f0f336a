#pragma once
// The platform adapter: publishes the last pushed tree to the platform's
// accessibility service (AT-SPI over D-Bus on Linux) and reports what the
// service asks for through three handlers.
//
// The bridge registers and answers on a thread of its own, from an
// immutable snapshot of the last tree. The handlers run on that thread:
// they must only post to the caller's loop and return.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "a11y/error.hpp"
#include "a11y/tree.hpp"
#include "base/result.hpp"

namespace a11y {

struct ActionRequest {
  Action action = Action::Click;
  NodeId target = 0;
  std::uint64_t generation = 0;  // of the tree the request was made on
  bool operator==(const ActionRequest&) const = default;
};

struct Handlers {
  std::function<void()> tree_requested;
  std::function<void(ActionRequest)> action_requested;
  std::function<void()> deactivated;
};

struct Config {
  std::string app_name;      // the application object's name
  std::string toolkit_name;  // may stay empty
  bool window_visible = false;
};

// Where the window's content sits on the screen, for screen coordinates.
struct WindowFrame {
  int x = 0, y = 0, width = 0, height = 0;
  bool operator==(const WindowFrame&) const = default;
};

enum class BridgeState : std::uint8_t { Starting, On, Off };

class Adapter {
 public:
  // Refuses a window that is already visible. Never blocks: with no bus in
  // the environment the bridge is off before this returns; otherwise it
  // registers on its own thread.
  static base::Result<Adapter, Error> create(Config config, Handlers handlers);

  Adapter(Adapter&&) noexcept;
  Adapter& operator=(Adapter&&) noexcept;
  ~Adapter();  // stops and joins the bridge's thread

  // True once the service has called in, until it goes away.
  bool is_active() const;
  BridgeState state() const;
  std::optional<Error> off_reason() const;

  // Runs the builder and publishes its tree only while active.
  void update_if_active(const std::function<TreeUpdate()>& build);
  void update_window_focus(bool focused);
  void set_window_frame(WindowFrame frame);

  struct Impl;

 private:
  explicit Adapter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace a11y
