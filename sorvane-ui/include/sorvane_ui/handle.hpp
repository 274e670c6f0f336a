#pragma once
// Handle<Msg>: the application's access to the runtime, with its one
// operation, spawn. A task runs on its own detached thread and returns one
// message, which travels back by the handle's form: through the event
// loop's proxy (the runtime's own handle), nowhere (detached), or into a
// callback (lifted, for code that runs without a loop).

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>

#include "shell/channel.hpp"
#include "sorvane_ui/user_event.hpp"

namespace sorvane_ui {

// Counts the spawn threads still running, so the end of run can give them a
// bounded moment. Lives for the whole process: detached threads may still
// touch it while the process exits.
class TareasVivas {
 public:
  static TareasVivas& global();
  void empieza();
  void termina();
  std::uint64_t vivas() const;
  // Waits until none runs or the bound passes; true when none runs.
  bool esperar(std::chrono::milliseconds bound) const;

 private:
  TareasVivas() = default;
  struct Estado;
  Estado* estado_ = nullptr;
  Estado& e() const;
};

template <class Msg>
class Handle {
 public:
  struct Proxy {
    shell::Proxy<UserEvent<Msg>> proxy;
  };
  struct Detached {};
  struct Lifted {
    std::shared_ptr<std::function<void(Msg)>> callback;
  };
  using Form = std::variant<Proxy, Detached, Lifted>;

  static Handle proxy(shell::Proxy<UserEvent<Msg>> p) {
    return Handle(std::in_place_type<Proxy>, std::move(p));
  }
  static Handle detached() { return Handle(std::in_place_type<Detached>); }
  static Handle lifted(std::function<void(Msg)> callback) {
    return Handle(std::in_place_type<Lifted>,
                  std::make_shared<std::function<void(Msg)>>(std::move(callback)));
  }

  const Form& form() const { return form_; }
  bool is_proxy() const { return std::holds_alternative<Proxy>(form_); }

  // Proxy form: the event into the channel, then the wake-up. Fails, handing
  // the event back, once the loop's receiving end is gone. The other forms
  // have no loop to post to and hand every event back.
  base::Result<void, UserEvent<Msg>> post(UserEvent<Msg> event) const {
    if (const auto* p = std::get_if<Proxy>(&form_)) return p->proxy.post(std::move(event));
    return base::Err{std::move(event)};
  }

  // Returns at once in every case; when no thread can be made the task's
  // message is never produced.
  template <class F>
    requires std::is_invocable_r_v<Msg, F&>
  void spawn(F task) const {
    TareasVivas& vivas = TareasVivas::global();
    vivas.empieza();
    try {
      std::thread([form = form_, task = std::move(task), &vivas]() mutable {
        {
          // The form (and its copy of the proxy) goes before the count
          // drops, so a finished task holds nothing of the loop.
          const Form mio = std::move(form);
          entregar(mio, task());
        }
        vivas.termina();
      }).detach();
    } catch (const std::system_error&) {
      vivas.termina();
    }
  }

 private:
  template <class T, class... Args>
  explicit Handle(std::in_place_type_t<T> t, Args&&... args)
      : form_(t, T{std::forward<Args>(args)...}) {}

  static void entregar(const Form& form, Msg msg) {
    if (const auto* p = std::get_if<Proxy>(&form)) {
      // A loop that has ended drops the message silently.
      (void)p->proxy.post(UserEvent<Msg>{ev::Message<Msg>{std::move(msg)}});
    } else if (const auto* l = std::get_if<Lifted>(&form)) {
      (*l->callback)(std::move(msg));
    }
  }

  Form form_;
};

}  // namespace sorvane_ui
