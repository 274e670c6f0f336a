#pragma once
// App: what an application supplies to the runtime. An application is a
// type with its model, its message and static operations; the runtime is
// generic over it, so every call is bound when the program is built.
//
//   struct Mi {
//     using Model = ...; using Msg = ...;
//     static std::string title();
//     static Model init(Handle<Msg>&);
//     static View view(const Model&);
//     static Model update(Model, Msg, Handle<Msg>&);
//     // optional, with the defaults below:
//     static std::optional<Msg> on_key(const Model&, const sorvane_entrada::KeyEvent&);
//     static std::optional<View> view_overlay(const Model&);
//     static std::optional<Msg> on_file_drop(const Model&, const std::string& path);
//     static View view_window(const Model&, std::uint64_t id);
//     static bool frames_continuos(const Model&);   // after a present
//     static bool saltar_frame(const Model&);       // unchanged scene, SORVANE_SKIP
//   };

#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "sorvane_entrada/tecla.hpp"
#include "sorvane_ui/handle.hpp"

namespace sorvane_ui {

template <class A>
concept App =
    requires {
      typename A::Model;
      typename A::Msg;
    } && std::copy_constructible<typename A::Msg> && std::move_constructible<typename A::Model> &&
    requires(Handle<typename A::Msg>& h, const typename A::Model& m, typename A::Model&& owned,
             typename A::Msg&& msg) {
      { A::title() } -> std::convertible_to<std::string>;
      { A::init(h) } -> std::same_as<typename A::Model>;
      A::view(m);
      { A::update(std::move(owned), std::move(msg), h) } -> std::same_as<typename A::Model>;
    };

template <class A>
using ViewOf = decltype(A::view(std::declval<const typename A::Model&>()));

// --- the optional operations, each with its default ---

template <App A>
std::optional<typename A::Msg> app_on_key(const typename A::Model& m,
                                          const sorvane_entrada::KeyEvent& e) {
  if constexpr (requires { A::on_key(m, e); })
    return A::on_key(m, e);
  else
    return std::nullopt;
}

template <App A>
std::optional<ViewOf<A>> app_view_overlay(const typename A::Model& m) {
  if constexpr (requires { A::view_overlay(m); })
    return A::view_overlay(m);
  else
    return std::nullopt;
}

template <App A>
std::optional<typename A::Msg> app_on_file_drop(const typename A::Model& m,
                                                const std::string& path) {
  if constexpr (requires { A::on_file_drop(m, path); })
    return A::on_file_drop(m, path);
  else
    return std::nullopt;
}

template <App A>
ViewOf<A> app_view_window(const typename A::Model& m, std::uint64_t id) {
  if constexpr (requires { A::view_window(m, id); })
    return A::view_window(m, id);
  else
    return ViewOf<A>{};
}

// Whether the application wants the next frame at once (asked after each
// present while SORVANE_VSYNC_FRAMES is on). Declines by default.
template <App A>
bool app_frames_continuos(const typename A::Model& m) {
  if constexpr (requires { A::frames_continuos(m); })
    return A::frames_continuos(m);
  else
    return false;
}

// Whether an unchanged scene at the same size may skip rendering (asked only
// with SORVANE_SKIP on). Declines by default.
template <App A>
bool app_saltar_frame(const typename A::Model& m) {
  if constexpr (requires { A::saltar_frame(m); })
    return A::saltar_frame(m);
  else
    return false;
}

}  // namespace sorvane_ui
