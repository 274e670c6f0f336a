/*
 * Picks from the environment whether the bridge starts or is off from the outset, then passes the
 * caller's tree, focus and frame on to the Impl. A moved-from adapter holds a null impl_, so the
 * calls test it first: such an adapter reads as inactive and Off, and its updates do nothing.
 */
#include "a11y/adapter.hpp"

#include "a11y/bus.hpp"
#include "base/env.hpp"
#include "bridge.hpp"

namespace a11y {

base::Result<Adapter, Error> Adapter::create(Config config, Handlers handlers) {
  if (config.window_visible) return base::Err{Error::WindowVisible};
  auto impl = std::make_unique<Impl>(std::move(config), std::move(handlers));
  // Decided here, before any thread: with no bus at all the bridge is off
  // by the time the caller shows its window.
  auto a11y_address = base::env_raw("AT_SPI_BUS_ADDRESS");
  auto session = base::env_raw("DBUS_SESSION_BUS_ADDRESS");
  if (a11y_address && a11y_address->empty()) a11y_address.reset();
  // The disabled marker counts as no session bus. An accessibility address alone is still enough
  // to start, with an empty session address.
  if (session && *session == kDisabledBusAddress) session.reset();
  if (!a11y_address && (!session || session->empty()))
    impl->turn_off(Error::NoBus);
  else
    impl->start(session.value_or(""), std::move(a11y_address));
  return Adapter(std::move(impl));
}

Adapter::Adapter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Adapter::Adapter(Adapter&&) noexcept = default;
Adapter& Adapter::operator=(Adapter&&) noexcept = default;
Adapter::~Adapter() = default;

bool Adapter::is_active() const { return impl_ && impl_->active.load(); }
BridgeState Adapter::state() const { return impl_ ? impl_->state.load() : BridgeState::Off; }

std::optional<Error> Adapter::off_reason() const {
  if (!impl_) return std::nullopt;
  std::lock_guard lock(impl_->mu);
  return impl_->reason;
}

void Adapter::update_if_active(const std::function<TreeUpdate()>& build) {
  // The bridge's thread can change this flag right after the test, so a tree may still be
  // published just after the service leaves.
  if (!is_active()) return;
  impl_->publish(build());
}

void Adapter::update_window_focus(bool focused) {
  if (impl_) impl_->set_window_focus(focused);
}

void Adapter::set_window_frame(WindowFrame frame) {
  if (impl_) impl_->set_frame(frame);
}

}  // namespace a11y
