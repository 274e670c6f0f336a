/*
 * Finds out, with a time limit, whether the session bus named in the environment really answers.
 * prepare_session_bus sorts the address into absent, silent or usable, and answers_hello does the
 * probing over a private connection that it closes again. Unless the bus is usable, the variable
 * is overwritten, so later readers of it meet the disabled address.
 */
#include "a11y/bus.hpp"

#include <dbus/dbus.h>

#include <cstdlib>
#include <string>

#include "base/env.hpp"

namespace a11y {
namespace {

// Connects and says Hello, giving up at the deadline: the connection's
// authentication and the reply are both waited for in slices of it.
bool answers_hello(const std::string& address, std::chrono::milliseconds within) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + within;
  DBusError err;
  dbus_error_init(&err);
  DBusConnection* c = dbus_connection_open_private(address.c_str(), &err);
  dbus_error_free(&err);
  if (!c) return false;
  dbus_connection_set_exit_on_disconnect(c, FALSE);
  bool ok = false;
  DBusMessage* hello =
      dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello");
  DBusPendingCall* pending = nullptr;
  const int limit = static_cast<int>(within.count());
  if (hello && dbus_connection_send_with_reply(c, hello, &pending, limit) && pending) {
    while (!dbus_pending_call_get_completed(pending) && dbus_connection_get_is_connected(c)) {
      // The remaining time is worked out afresh on each pass, as one dispatch may return early:
      // with 200 ms allowed and 150 spent, the next wait is at most 50.
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      dbus_connection_read_write_dispatch(c, static_cast<int>(left.count()));
    }
    if (dbus_pending_call_get_completed(pending)) {
      DBusMessage* reply = dbus_pending_call_steal_reply(pending);
      // An error reply also completes the call, so only a method return counts as an answer.
      ok = reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN;
      if (reply) dbus_message_unref(reply);
    } else {
      dbus_pending_call_cancel(pending);
    }
    dbus_pending_call_unref(pending);
  }
  if (hello) dbus_message_unref(hello);
  // A private connection must be closed before its last reference is dropped.
  dbus_connection_close(c);
  dbus_connection_unref(c);
  return ok;
}

}  // namespace

SessionBus prepare_session_bus(std::chrono::milliseconds within) {
  const auto address = base::env_raw("DBUS_SESSION_BUS_ADDRESS");
  SessionBus found = SessionBus::Usable;
  if (!address || address->empty() || *address == kDisabledBusAddress)
    found = SessionBus::Absent;
  else if (!answers_hello(*address, within))
    found = SessionBus::Silent;
  if (found != SessionBus::Usable) ::setenv("DBUS_SESSION_BUS_ADDRESS", kDisabledBusAddress, 1);
  return found;
}

}  // namespace a11y
