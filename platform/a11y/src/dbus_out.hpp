#pragma once
// Small writers over libdbus's append iterators, for the few shapes AT-SPI
// replies are made of.

#include <dbus/dbus.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace a11y::dbus_out {

inline void str(DBusMessageIter* it, std::string_view s) {
  std::string copy(s);  // libdbus wants a NUL-terminated string
  const char* p = copy.c_str();
  dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &p);
}
inline void path(DBusMessageIter* it, const std::string& s) {
  const char* p = s.c_str();
  dbus_message_iter_append_basic(it, DBUS_TYPE_OBJECT_PATH, &p);
}
inline void i32(DBusMessageIter* it, std::int32_t v) { dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &v); }
inline void u32(DBusMessageIter* it, std::uint32_t v) { dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &v); }
inline void i16(DBusMessageIter* it, std::int16_t v) { dbus_message_iter_append_basic(it, DBUS_TYPE_INT16, &v); }
inline void f64(DBusMessageIter* it, double v) { dbus_message_iter_append_basic(it, DBUS_TYPE_DOUBLE, &v); }
inline void boolean(DBusMessageIter* it, bool v) {
  dbus_bool_t b = v ? TRUE : FALSE;
  dbus_message_iter_append_basic(it, DBUS_TYPE_BOOLEAN, &b);
}

// Opens a container, lets `fill` write into it, closes it.
template <class F>
void container(DBusMessageIter* it, int type, const char* signature, F&& fill) {
  DBusMessageIter sub;
  dbus_message_iter_open_container(it, type, signature, &sub);
  fill(&sub);
  dbus_message_iter_close_container(it, &sub);
}

// An object reference: (bus name, object path).
inline void ref(DBusMessageIter* it, std::string_view bus, const std::string& object) {
  container(it, DBUS_TYPE_STRUCT, nullptr, [&](DBusMessageIter* s) {
    str(s, bus);
    path(s, object);
  });
}

}  // namespace a11y::dbus_out
