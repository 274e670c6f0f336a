/*
 * Exposes a published tree of nodes to accessibility readers over D-Bus, using the AT-SPI
 * interfaces. The caller's side only stores a new tree or window state under a mutex and wakes the
 * bridge thread. That thread finds the bus, registers the application and then loops: it turns
 * pending state into a snapshot, answers queued calls from it, and sends the events that separate
 * it from the snapshot last announced. A call to an object is resolved from its path to a node and
 * answered by a short-lived Call. Handlers are run on the bridge thread too.
 */
#include "bridge.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstring>

#include "base/env.hpp"
#include "base/num.hpp"
#include "dbus_out.hpp"

namespace a11y {
namespace {

namespace out = dbus_out;

constexpr const char* kRootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* kObjectPrefix = "/org/a11y/atspi/accessible";
// Sent wherever a reply must hold a reference but there is no object to name, such as the parent
// of a gone node or a child index out of range.
constexpr const char* kNullPath = "/org/a11y/atspi/null";
constexpr const char* kCachePath = "/org/a11y/atspi/cache";
constexpr const char* kRegistry = "org.a11y.atspi.Registry";

constexpr const char* kAccessible = "org.a11y.atspi.Accessible";
constexpr const char* kApplication = "org.a11y.atspi.Application";
constexpr const char* kComponent = "org.a11y.atspi.Component";
constexpr const char* kAction = "org.a11y.atspi.Action";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";

// D-Bus's own default. The first calls start the accessibility bus and the
// registry on demand, which can take seconds on a loaded machine; the wait
// is on the bridge's thread and ends at once when the adapter is dropped.
constexpr int kCallTimeoutMs = 25000;
// Only these two coordinate types are named; extents() and to_window() treat every other value as
// relative to the node's parent.
constexpr std::uint32_t kCoordScreen = 0;
constexpr std::uint32_t kCoordWindow = 1;
constexpr std::uint32_t kLayerWidget = 3;
constexpr std::uint32_t kLayerWindow = 7;

// A node's path carries its id and, once it has one, the generation it
// first appeared at: "<prefix>/<id>" or "<prefix>/<id>_<since>".
std::string path_of(NodeId id, std::uint64_t since) {
  // The application has one fixed path and no generation, whatever `since` holds.
  if (id == kApplicationId) return kRootPath;
  std::string p = std::string(kObjectPrefix) + "/" + std::to_string(id);
  // The generation keeps a reused id apart from its earlier use: id 12 that first appeared at
  // generation 5 becomes ".../12_5", so a reader still holding that path cannot reach a later node
  // 12. resolve() parses this same form, so the two must change together.
  if (since != 0) p += "_" + std::to_string(since);
  return p;
}

// An id that the snapshot does not hold gets the form without a generation. For nodes that may
// already be gone, use path_of() with the remembered generation, as emit() does.
std::string path_in(const Snapshot& s, NodeId id) {
  const Node* n = s.find(id);
  return path_of(id, n ? n->since : 0);
}

// The object a call is addressed to: the application, a node, or a node
// that is gone (its id now shows another node, or nothing).
struct Target {
  // At most one of these three is set by resolve(). `node` points into the snapshot it was
  // resolved against and is valid only while that snapshot is held.
  bool app = false;
  const Node* node = nullptr;
  bool defunct = false;
};

// Succeeds only if the whole text is one number that fits T, so "", "12a" and an overflowing value
// all fail.
template <class T>
bool read_number(std::string_view digits, T& out) {
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
  return ec == std::errc() && end == digits.data() + digits.size() && !digits.empty();
}

// Turns an object path into a target. nullopt means the path could not have come from path_of(); a
// well-formed path whose node is no longer there gives a defunct target instead, so that a reader
// with an old reference gets a meaningful answer rather than "no such object".
std::optional<Target> resolve(const Snapshot& s, std::string_view path) {
  if (path == kRootPath) return Target{.app = true};
  std::string_view prefix = kObjectPrefix;
  // The length test comes first: it makes the read of path[prefix.size()] valid and guarantees at
  // least one character after the slash.
  if (path.size() <= prefix.size() + 1 || path.substr(0, prefix.size()) != prefix || path[prefix.size()] != '/')
    return std::nullopt;
  auto name = path.substr(prefix.size() + 1);
  // With no '_' in the name, cut is npos and the substr() below takes the whole name as the id.
  const auto cut = name.find('_');
  NodeId id = 0;
  std::uint64_t since = 0;
  // The application answers only at the root path, so its id spelled as a node path is refused.
  if (!read_number(name.substr(0, cut), id) || id == kApplicationId) return std::nullopt;
  // path_of() leaves out a zero generation, so "12_0" is refused, as is "12_" with nothing after
  // the mark. "12" alone means generation 0.
  if (cut != std::string_view::npos && (!read_number(name.substr(cut + 1), since) || since == 0))
    return std::nullopt;
  const Node* n = s.find(id);
  // The id may be in use again by a newer node. Path ".../12_5" against a node 12 with since 9 is
  // therefore defunct, not a match.
  if (!n || n->since != since) return Target{.defunct = true};
  return Target{.node = n};
}

struct IntRect {
  std::int32_t x = 0, y = 0, w = 0, h = 0;
};

// Rounds to the nearest pixel, halves away from zero, so 10.5 gives 11 and -10.5 gives -11.
std::int32_t to_px(double v) { return base::sat_cast<std::int32_t>(std::round(v)); }

// The first variable that is set and not empty wins, in the usual POSIX order of precedence for
// messages.
std::string locale_name() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (auto v = base::env_raw(var); v && !v->empty()) return *v;
  return "C";
}

// Returns the first string argument, or an empty string if the message has none; connect() and
// a11y_bus_address() both take empty as failure. The result is a copy, because the pointer libdbus
// hands out lives only as long as the message.
std::string read_string(DBusMessage* m) {
  const char* s = nullptr;
  DBusError err;
  dbus_error_init(&err);
  if (!dbus_message_get_args(m, &err, DBUS_TYPE_STRING, &s, DBUS_TYPE_INVALID)) {
    dbus_error_free(&err);
    return {};
  }
  return s;
}

// Reads leading basic arguments of the given types; false when they are not there.
bool read_i32(DBusMessage* m, std::int32_t& a) {
  DBusError err;
  dbus_error_init(&err);
  bool ok = dbus_message_get_args(m, &err, DBUS_TYPE_INT32, &a, DBUS_TYPE_INVALID);
  dbus_error_free(&err);
  return ok;
}
bool read_u32(DBusMessage* m, std::uint32_t& a) {
  DBusError err;
  dbus_error_init(&err);
  bool ok = dbus_message_get_args(m, &err, DBUS_TYPE_UINT32, &a, DBUS_TYPE_INVALID);
  dbus_error_free(&err);
  return ok;
}
bool read_point(DBusMessage* m, std::int32_t& x, std::int32_t& y, std::uint32_t& coord) {
  DBusError err;
  dbus_error_init(&err);
  bool ok = dbus_message_get_args(m, &err, DBUS_TYPE_INT32, &x, DBUS_TYPE_INT32, &y, DBUS_TYPE_UINT32, &coord,
                                  DBUS_TYPE_INVALID);
  dbus_error_free(&err);
  return ok;
}

// Answers one method call from one snapshot; never touches the caller.
class Call {
 public:
  // Keeps references to the snapshot and the message without owning either, so both must outlive
  // the call; on_message() holds them for that time.
  Call(Adapter::Impl& impl, const Snapshot& snap, DBusMessage* msg, Target target)
      : impl_(impl), s_(snap), m_(msg), t_(target) {}

  // Properties go first, even for a gone object, so name(), description(), children() and parent()
  // must cope with a null node. Everything after the defunct check may rely on having either the
  // application or a node.
  DBusHandlerResult dispatch() {
    // The interface is optional in a D-Bus call. Without one, each group of methods the target
    // supports is tried in turn, and a group returns false for a member it does not know.
    std::string_view iface = dbus_message_get_interface(m_) ? dbus_message_get_interface(m_) : "";
    std::string_view member = dbus_message_get_member(m_) ? dbus_message_get_member(m_) : "";
    if (iface == kProperties) return properties(member);
    if (t_.defunct) return defunct(iface, member);
    if (iface == kAccessible || iface.empty()) {
      if (accessible(member)) return DBUS_HANDLER_RESULT_HANDLED;
    }
    if ((iface == kComponent || iface.empty()) && t_.node) {
      if (component(member)) return DBUS_HANDLER_RESULT_HANDLED;
    }
    // The same condition decides whether interfaces() lists Action and whether property() answers
    // NActions; keep the three in step.
    if ((iface == kAction || iface.empty()) && t_.node && t_.node->clickable) {
      if (action(member)) return DBUS_HANDLER_RESULT_HANDLED;
    }
    if ((iface == kApplication || iface.empty()) && t_.app) {
      if (application(member)) return DBUS_HANDLER_RESULT_HANDLED;
    }
    return error(DBUS_ERROR_UNKNOWN_METHOD, "unknown method");
  }

 private:
  // ---- replies

  template <class F>
  DBusHandlerResult reply(F&& fill) {
    // `fill` writes the reply's arguments in order. Sending only queues the message and takes
    // libdbus's own reference, so ours is dropped right after; the bytes go out when loop() or
    // call() flushes.
    DBusMessage* r = dbus_message_new_method_return(m_);
    if (!r) return DBUS_HANDLER_RESULT_NEED_MEMORY;
    DBusMessageIter it;
    dbus_message_iter_init_append(r, &it);
    fill(&it);
    dbus_connection_send(impl_.conn, r, nullptr);
    dbus_message_unref(r);
    return DBUS_HANDLER_RESULT_HANDLED;
  }

  DBusHandlerResult error(const char* name, const char* text) {
    DBusMessage* r = dbus_message_new_error(m_, name, text);
    if (!r) return DBUS_HANDLER_RESULT_NEED_MEMORY;
    dbus_connection_send(impl_.conn, r, nullptr);
    dbus_message_unref(r);
    return DBUS_HANDLER_RESULT_HANDLED;
  }

  // Builds the reference from the same snapshot that answers the call, so the path carries the
  // generation this reader will need when it calls back.
  void ref(DBusMessageIter* it, NodeId id) { out::ref(it, impl_.unique_name, path_in(s_, id)); }
  void null_ref(DBusMessageIter* it) { out::ref(it, impl_.unique_name, kNullPath); }

  // A gone object tells readers so and does nothing: its state set is
  // "defunct" alone, it has no children, and an action on it is refused.
  DBusHandlerResult defunct(std::string_view iface, std::string_view member) {
    // Answered by hand because the normal handlers read facts from a node, and here there is none.
    if ((iface == kAccessible || iface.empty()) && member == "GetState") {
      atspi::StateSet st;
      st.add(atspi::State::Defunct);
      return reply([&](DBusMessageIter* it) {
        out::container(it, DBUS_TYPE_ARRAY, "u", [&](DBusMessageIter* a) {
          for (auto w : st.words) out::u32(a, w);
        });
      });
    }
    if ((iface == kAccessible || iface.empty()) && member == "GetChildren")
      return reply([&](DBusMessageIter* it) { out::container(it, DBUS_TYPE_ARRAY, "(so)", [](DBusMessageIter*) {}); });
    if ((iface == kAccessible || iface.empty()) && member == "GetRole")
      return reply([&](DBusMessageIter* it) { out::u32(it, static_cast<std::uint32_t>(atspi::AtspiRole::Invalid)); });
    if ((iface == kAccessible || iface.empty()) && member == "GetInterfaces")
      return reply([&](DBusMessageIter* it) {
        out::container(it, DBUS_TYPE_ARRAY, "s", [&](DBusMessageIter* a) { out::str(a, kAccessible); });
      });
    if ((iface == kAction || iface.empty()) && member == "DoAction")
      return reply([&](DBusMessageIter* it) { out::boolean(it, false); });
    // Any other member gets an error that names the object as the problem, not the method.
    return error(DBUS_ERROR_UNKNOWN_OBJECT, "defunct object");
  }

  // ---- the object's facts

  std::string name() const {
    // A configured application name wins; if it is empty, the root node's label stands in,
    // provided there is a root.
    if (t_.app) return impl_.config.app_name.empty() && s_.root() ? s_.root()->label : impl_.config.app_name;
    return t_.node ? t_.node->label : std::string();
  }
  std::string description() const { return t_.node ? t_.node->description : std::string(); }

  std::vector<NodeId> children() const {
    // The application has the root node as its single child, or none before a tree with a root has
    // been published.
    if (t_.app) return s_.root() ? std::vector<NodeId>{s_.tree.root} : std::vector<NodeId>{};
    return t_.node ? t_.node->children : std::vector<NodeId>{};
  }

  void parent(DBusMessageIter* it) {
    if (t_.app) {
      // The application's parent is the desktop object that the registry returned from Embed.
      // Until that reply is read, desktop_bus is empty and the null reference is sent.
      if (impl_.desktop_bus.empty())
        null_ref(it);
      else
        out::ref(it, impl_.desktop_bus, impl_.desktop_path);
    } else if (!t_.node) {
      null_ref(it);
    } else if (t_.node->id == s_.tree.root) {
      // The root node hangs below the application, mirroring children(), so a reader can walk up
      // and down the same path.
      ref(it, kApplicationId);
    } else if (const Node* p = s_.parent_of(*t_.node)) {
      ref(it, p->id);
    } else {
      null_ref(it);
    }
  }

  // The application reports -1, as its place under the desktop is not known here, and the root is
  // always child 0. Other nodes are looked up in tables built with the snapshot. Needs the
  // application or a live node, which dispatch() ensures.
  std::int32_t index_in_parent() const {
    if (t_.app) return -1;
    if (t_.node->id == s_.tree.root) return 0;
    return s_.index_in_parent[s_.index.at(t_.node->id)];
  }

  atspi::AtspiRole role() const { return t_.app ? atspi::role_of_application() : atspi::role_of(t_.node->role); }

  // What is listed here must match what dispatch() accepts, since readers choose their calls by
  // this list.
  std::vector<const char*> interfaces() const {
    if (t_.app) return {kAccessible, kApplication};
    std::vector<const char*> v{kAccessible, kComponent};
    if (t_.node->clickable) v.push_back(kAction);
    return v;
  }

  // Window pixels; a node without bounds has none, except the window itself.
  std::optional<IntRect> window_rect(const Node& n) const {
    if (n.bounds) {
      auto x = to_px(n.bounds->x0), y = to_px(n.bounds->y0);
      // Width and height are taken between rounded edges instead of rounding the size itself, so
      // neighbours that share an edge meet without a gap. For x0 = 10.4 and x1 = 20.6 the edges
      // are 10 and 21 and the width is 11, though the exact width of 10.2 would round to 10.
      return IntRect{x, y, to_px(n.bounds->x1) - x, to_px(n.bounds->y1) - y};
    }
    // The root falls back to the frame's size at the origin, because window coordinates start at
    // the window's own corner.
    if (n.id == s_.tree.root) return IntRect{0, 0, s_.frame.width, s_.frame.height};
    return std::nullopt;
  }

  // Starts from window pixels and shifts only the origin. A node at (30, 40) in a frame at (100,
  // 200) is at (130, 240) on the screen; relative to a parent at (10, 15) it is at (20, 25). A
  // node without bounds starts as an all-zero rectangle.
  IntRect extents(std::uint32_t coord) const {
    auto r = window_rect(*t_.node).value_or(IntRect{});
    if (coord == kCoordScreen) {
      r.x += s_.frame.x;
      r.y += s_.frame.y;
    } else if (coord != kCoordWindow) {
      const Node* p = s_.parent_of(*t_.node);
      // A parent that is missing or has no rectangle shifts nothing, so the result stays in window
      // pixels.
      if (auto pr = p ? window_rect(*p) : std::nullopt) {
        r.x -= pr->x;
        r.y -= pr->y;
      }
    }
    return r;
  }

  // A point in the given coordinates, in window pixels.
  std::pair<double, double> to_window(std::int32_t x, std::int32_t y, std::uint32_t coord) const {
    // The inverse of extents(): with the frame at (100, 200), screen point (130, 240) becomes (30,
    // 40). Doing the subtraction in double avoids integer overflow for extreme coordinates sent by
    // a reader.
    if (coord == kCoordScreen) return {double(x) - s_.frame.x, double(y) - s_.frame.y};
    if (coord == kCoordWindow) return {double(x), double(y)};
    const Node* p = s_.parent_of(*t_.node);
    auto pr = p ? window_rect(*p) : std::nullopt;
    return {double(x) + (pr ? pr->x : 0), double(y) + (pr ? pr->y : 0)};
  }

  // ---- interfaces

  bool accessible(std::string_view member) {
    if (member == "GetChildren") {
      auto kids = children();
      reply([&](DBusMessageIter* it) {
        out::container(it, DBUS_TYPE_ARRAY, "(so)", [&](DBusMessageIter* a) {
          for (NodeId c : kids) ref(a, c);
        });
      });
    } else if (member == "GetChildAtIndex") {
      // Stays -1 if the argument is missing or has another type, which then takes the null
      // reference branch below, like any index out of range.
      std::int32_t i = -1;
      read_i32(m_, i);
      auto kids = children();
      reply([&](DBusMessageIter* it) {
        if (i >= 0 && static_cast<std::size_t>(i) < kids.size())
          ref(it, kids[static_cast<std::size_t>(i)]);
        else
          null_ref(it);
      });
    } else if (member == "GetIndexInParent") {
      reply([&](DBusMessageIter* it) { out::i32(it, index_in_parent()); });
    } else if (member == "GetRelationSet") {
      reply([&](DBusMessageIter* it) { out::container(it, DBUS_TYPE_ARRAY, "(ua(so))", [](DBusMessageIter*) {}); });
    } else if (member == "GetRole") {
      reply([&](DBusMessageIter* it) { out::u32(it, static_cast<std::uint32_t>(role())); });
    } else if (member == "GetRoleName" || member == "GetLocalizedRoleName") {
      reply([&](DBusMessageIter* it) { out::str(it, atspi::role_name(role())); });
    } else if (member == "GetState") {
      // The application has no node to take states from, so its set is empty.
      auto st = t_.app ? atspi::StateSet{} : s_.states(*t_.node);
      reply([&](DBusMessageIter* it) {
        out::container(it, DBUS_TYPE_ARRAY, "u", [&](DBusMessageIter* a) {
          for (auto w : st.words) out::u32(a, w);
        });
      });
    } else if (member == "GetAttributes") {
      reply([&](DBusMessageIter* it) {
        out::container(it, DBUS_TYPE_ARRAY, "{ss}", [&](DBusMessageIter* a) {
          // The node's value travels as an attribute named "value", and an empty value is left
          // out, giving an empty dictionary.
          if (t_.node && !t_.node->value.empty())
            out::container(a, DBUS_TYPE_DICT_ENTRY, nullptr, [&](DBusMessageIter* e) {
              out::str(e, "value");
              out::str(e, t_.node->value);
            });
        });
      });
    } else if (member == "GetApplication") {
      reply([&](DBusMessageIter* it) { ref(it, kApplicationId); });
    } else if (member == "GetInterfaces") {
      reply([&](DBusMessageIter* it) {
        out::container(it, DBUS_TYPE_ARRAY, "s", [&](DBusMessageIter* a) {
          for (const char* i : interfaces()) out::str(a, i);
        });
      });
    } else {
      return false;
    }
    return true;
  }

  bool component(std::string_view member) {
    if (member == "GetExtents") {
      // The result of the read is ignored on purpose of the default: a call without a usable
      // argument is answered in screen coordinates.
      std::uint32_t coord = kCoordScreen;
      read_u32(m_, coord);
      auto r = extents(coord);
      reply([&](DBusMessageIter* it) {
        out::container(it, DBUS_TYPE_STRUCT, nullptr, [&](DBusMessageIter* s) {
          out::i32(s, r.x);
          out::i32(s, r.y);
          out::i32(s, r.w);
          out::i32(s, r.h);
        });
      });
    } else if (member == "GetPosition") {
      std::uint32_t coord = kCoordScreen;
      read_u32(m_, coord);
      auto r = extents(coord);
      reply([&](DBusMessageIter* it) {
        out::i32(it, r.x);
        out::i32(it, r.y);
      });
    } else if (member == "GetSize") {
      // The size is the same in every coordinate type, so window coordinates are used to skip the
      // shift.
      auto r = extents(kCoordWindow);
      reply([&](DBusMessageIter* it) {
        out::i32(it, r.w);
        out::i32(it, r.h);
      });
    } else if (member == "Contains" || member == "GetAccessibleAtPoint") {
      std::int32_t x = 0, y = 0;
      std::uint32_t coord = kCoordScreen;
      if (!read_point(m_, x, y, coord)) {
        error(DBUS_ERROR_INVALID_ARGS, "expected (iiu)");
        // True means the call has been answered, here with an error. Returning false would make
        // dispatch() send a second reply.
        return true;
      }
      auto [wx, wy] = to_window(x, y, coord);
      if (member == "Contains") {
        auto r = window_rect(*t_.node);
        // The left and top edges belong to the node, the right and bottom ones do not: x = 10 with
        // w = 5 covers 10 up to but not including 15. A point on a shared edge thus lies in one
        // neighbour only. Without a rectangle the answer is false.
        bool in = r && wx >= r->x && wx < r->x + r->w && wy >= r->y && wy < r->y + r->h;
        reply([&](DBusMessageIter* it) { out::boolean(it, in); });
      } else {
        // The search starts from this node and uses window pixels, whichever coordinates the
        // reader sent.
        const Node* hit = s_.at_point(*t_.node, wx, wy);
        reply([&](DBusMessageIter* it) {
          if (hit)
            ref(it, hit->id);
          else
            null_ref(it);
        });
      }
    } else if (member == "GetLayer") {
      reply([&](DBusMessageIter* it) { out::u32(it, t_.node->id == s_.tree.root ? kLayerWindow : kLayerWidget); });
    } else if (member == "GetMDIZOrder") {
      reply([&](DBusMessageIter* it) { out::i16(it, 0); });
    } else if (member == "GetAlpha") {
      reply([&](DBusMessageIter* it) { out::f64(it, 1.0); });
    } else if (member == "GrabFocus") {
      // The caller decides what focusing a node means; we only pass it on.
      request(Action::Focus);
      // True says that the request was accepted, not that focus has moved; a reader learns of the
      // move from later state events.
      reply([&](DBusMessageIter* it) { out::boolean(it, true); });
    } else {
      return false;
    }
    return true;
  }

  bool action(std::string_view member) {
    // A clickable node has exactly one action, "click", at index 0. The -1 start value makes a
    // missing argument count as no such action.
    std::int32_t i = -1;
    if (member == "GetName" || member == "GetLocalizedName") {
      read_i32(m_, i);
      reply([&](DBusMessageIter* it) { out::str(it, i == 0 ? "click" : ""); });
    } else if (member == "GetDescription" || member == "GetKeyBinding") {
      reply([&](DBusMessageIter* it) { out::str(it, ""); });
    } else if (member == "GetActions") {
      reply([&](DBusMessageIter* it) {
        out::container(it, DBUS_TYPE_ARRAY, "(sss)", [&](DBusMessageIter* a) {
          out::container(a, DBUS_TYPE_STRUCT, nullptr, [&](DBusMessageIter* s) {
            out::str(s, "click");
            out::str(s, "");
            out::str(s, "");
          });
        });
      });
    } else if (member == "DoAction") {
      read_i32(m_, i);
      // Posts and returns at once: the reader never waits on the caller.
      if (i == 0) request(Action::Click);
      // Any index but 0 is answered false and requests nothing.
      reply([&](DBusMessageIter* it) { out::boolean(it, i == 0); });
    } else {
      return false;
    }
    return true;
  }

  bool application(std::string_view member) {
    if (member == "GetLocale") {
      reply([&](DBusMessageIter* it) { out::str(it, locale_name()); });
      return true;
    }
    return false;  // GetApplicationBusAddress: no peer-to-peer channel is offered
  }

  // Runs the handler on the bridge thread, so a slow handler holds up all replies. The generation
  // is that of the snapshot the reader was answered from, which lets the receiver tell when its
  // tree has moved on since.
  void request(Action a) {
    if (impl_.handlers.action_requested)
      impl_.handlers.action_requested({.action = a, .target = t_.node->id, .generation = s_.tree.generation});
  }

  // ---- properties

  // Writes the property's variant; false when the object has no such property.
  bool property(DBusMessageIter* it, std::string_view iface, std::string_view prop) {
    // `it` is left untouched unless a property matches, so a false return means nothing was
    // written.
    auto variant = [&](const char* sig, auto&& fill) { out::container(it, DBUS_TYPE_VARIANT, sig, fill); };
    if (iface == kAccessible) {
      if (prop == "Name") {
        variant("s", [&](DBusMessageIter* v) { out::str(v, name()); });
      } else if (prop == "Description") {
        variant("s", [&](DBusMessageIter* v) { out::str(v, description()); });
      } else if (prop == "Parent") {
        variant("(so)", [&](DBusMessageIter* v) { parent(v); });
      } else if (prop == "ChildCount") {
        // The count is converted with base::sat_int because the protocol carries it as a signed
        // 32-bit number while size() is a size_t.
        variant("i", [&](DBusMessageIter* v) { out::i32(v, base::sat_int<std::int32_t>(children().size())); });
      } else if (prop == "Locale") {
        variant("s", [&](DBusMessageIter* v) { out::str(v, locale_name()); });
      } else if (prop == "AccessibleId" || prop == "HelpText") {
        variant("s", [&](DBusMessageIter* v) { out::str(v, ""); });
      } else {
        return false;
      }
      return true;
    }
    if (iface == kApplication && t_.app) {
      if (prop == "ToolkitName") {
        variant("s", [&](DBusMessageIter* v) { out::str(v, impl_.config.toolkit_name); });
      } else if (prop == "Version") {
        variant("s", [&](DBusMessageIter* v) { out::str(v, ""); });
      } else if (prop == "AtspiVersion") {
        variant("s", [&](DBusMessageIter* v) { out::str(v, "2.1"); });
      } else if (prop == "Id") {
        // Holds the value the registry last stored through Set.
        variant("i", [&](DBusMessageIter* v) { out::i32(v, impl_.app_id); });
      } else {
        return false;
      }
      return true;
    }
    if (iface == kAction && t_.node && t_.node->clickable && prop == "NActions") {
      variant("i", [&](DBusMessageIter* v) { out::i32(v, 1); });
      return true;
    }
    return false;
  }

  // Each name listed here must be one that property() answers for the same interface and target.
  // GetAll writes the name before asking for the value and ignores the result, so an unknown name
  // would leave a dictionary entry without its value.
  std::vector<const char*> property_names(std::string_view iface) const {
    if (iface == kAccessible) return {"Name", "Description", "Parent", "ChildCount", "Locale", "AccessibleId"};
    if (iface == kApplication && t_.app) return {"ToolkitName", "Version", "AtspiVersion", "Id"};
    if (iface == kAction && t_.node && t_.node->clickable) return {"NActions"};
    return {};
  }

  // Get and Set carry the interface and property names as their first two strings, GetAll only the
  // interface. Whatever is absent stays empty and then matches no known property.
  DBusHandlerResult properties(std::string_view member) {
    DBusMessageIter args;
    std::string iface, prop;
    if (dbus_message_iter_init(m_, &args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_STRING) {
      const char* s = nullptr;
      dbus_message_iter_get_basic(&args, &s);
      iface = s;
      if (dbus_message_iter_next(&args) && dbus_message_iter_get_arg_type(&args) == DBUS_TYPE_STRING) {
        dbus_message_iter_get_basic(&args, &s);
        prop = s;
      }
    }
    if (member == "Get") {
      // Built without reply(), because whether the property exists is known only after trying to
      // write it. The unsent message is dropped and replaced by an error if it does not.
      DBusMessage* r = dbus_message_new_method_return(m_);
      if (!r) return DBUS_HANDLER_RESULT_NEED_MEMORY;
      DBusMessageIter it;
      dbus_message_iter_init_append(r, &it);
      bool known = property(&it, iface, prop);
      if (!known) {
        dbus_message_unref(r);
        return error(DBUS_ERROR_UNKNOWN_PROPERTY, "unknown property");
      }
      dbus_connection_send(impl_.conn, r, nullptr);
      dbus_message_unref(r);
      return DBUS_HANDLER_RESULT_HANDLED;
    }
    if (member == "GetAll") {
      auto names = property_names(iface);
      return reply([&](DBusMessageIter* it) {
        out::container(it, DBUS_TYPE_ARRAY, "{sv}", [&](DBusMessageIter* a) {
          for (const char* n : names)
            out::container(a, DBUS_TYPE_DICT_ENTRY, nullptr, [&](DBusMessageIter* e) {
              out::str(e, n);
              property(e, iface, n);
            });
        });
      });
    }
    if (member == "Set") {
      // Only the registry's id for us is writable.
      if (!(t_.app && iface == kApplication && prop == "Id")) return error(DBUS_ERROR_PROPERTY_READ_ONLY, "read-only");
      DBusMessageIter v;
      // Moves from the property name to the value, which Set wraps in a variant; the number has to
      // be read from inside it.
      if (!dbus_message_iter_next(&args) || dbus_message_iter_get_arg_type(&args) != DBUS_TYPE_VARIANT)
        return error(DBUS_ERROR_INVALID_ARGS, "expected a variant");
      dbus_message_iter_recurse(&args, &v);
      if (dbus_message_iter_get_arg_type(&v) != DBUS_TYPE_INT32) return error(DBUS_ERROR_INVALID_ARGS, "expected i");
      dbus_message_iter_get_basic(&v, &impl_.app_id);
      return reply([](DBusMessageIter*) {});
    }
    return error(DBUS_ERROR_UNKNOWN_METHOD, "unknown method");
  }

  Adapter::Impl& impl_;
  const Snapshot& s_;
  DBusMessage* m_;
  Target t_;
};

// `data` is the Impl given at registration in register_app(). It stays valid because the
// destructor joins the thread that dispatches.
DBusHandlerResult object_thunk(DBusConnection*, DBusMessage* m, void* data) {
  return static_cast<Adapter::Impl*>(data)->on_message(m);
}

// Readers ask for a bulk cache at start; we keep none, so it is empty and
// they fall back to asking object by object.
DBusHandlerResult cache_thunk(DBusConnection* c, DBusMessage* m, void*) {
  if (!dbus_message_is_method_call(m, "org.a11y.atspi.Cache", "GetItems")) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  DBusMessage* r = dbus_message_new_method_return(m);
  if (!r) return DBUS_HANDLER_RESULT_NEED_MEMORY;
  DBusMessageIter it;
  dbus_message_iter_init_append(r, &it);
  // The signature must be spelled out even with no items, since an empty array still carries its
  // element type and readers check it.
  out::container(&it, DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)", [](DBusMessageIter*) {});
  dbus_connection_send(c, r, nullptr);
  dbus_message_unref(r);
  return DBUS_HANDLER_RESULT_HANDLED;
}

DBusHandlerResult filter_thunk(DBusConnection*, DBusMessage* m, void* data) {
  return static_cast<Adapter::Impl*>(data)->on_signal(m);
}

// The connections here are private ones, which libdbus requires to be closed before the last
// reference is dropped. Taking the pointer by reference clears the caller's copy, so a second call
// does nothing.
void disconnect(DBusConnection*& c) {
  if (!c) return;
  dbus_connection_close(c);
  dbus_connection_unref(c);
  c = nullptr;
}

}  // namespace

Adapter::Impl::Impl(Config c, Handlers h) : config(std::move(c)), handlers(std::move(h)) {
  // Begins with an empty tree so that snapshot() has something to return before the first publish.
  // `emitted` shares it, which tells emit_pending() that nothing has changed yet.
  current = Snapshot::make({}, false, {});
  emitted = current;
}

Adapter::Impl::~Impl() {
  // The order matters: `stop` is set before the wake so that the woken thread sees it, and the
  // descriptor is closed only after the join because the thread polls it. This must not run inside
  // a handler, as those are called on the bridge thread and a thread cannot join itself.
  stop = true;
  wake();
  if (thread.joinable()) thread.join();
  if (wake_fd >= 0) close(wake_fd);
}

void Adapter::Impl::start(std::string session_address, std::optional<std::string> a11y_address) {
  // A function static, so libdbus is set up for threads once per process, before the first bridge
  // thread uses it.
  static const bool threads_ready = dbus_threads_init_default();
  // Non-blocking, so a read that finds no wake pending returns at once instead of stalling the
  // bridge.
  wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (!threads_ready || wake_fd < 0) {
    turn_off(Error::BusUnreachable);
    return;
  }
  // The addresses are moved into the thread, which does all bus work; start() returns without
  // waiting for a connection.
  thread = std::thread([this, s = std::move(session_address), a = std::move(a11y_address)]() mutable {
    run(std::move(s), std::move(a));
  });
}

void Adapter::Impl::turn_off(Error why) {
  {
    std::lock_guard lock(mu);
    // The first reason is kept. It is stored before the state changes, so whoever sees Off set
    // here can also find out why.
    if (!reason) reason = why;
  }
  state = BridgeState::Off;
}

void Adapter::Impl::wake() {
  if (wake_fd < 0) return;
  std::uint64_t one = 1;
  // Wakes add up in the eventfd's counter, and one read clears them all. Several publishes in a
  // row may therefore cause a single pass of loop().
  [[maybe_unused]] auto n = write(wake_fd, &one, sizeof one);
}

std::shared_ptr<const Snapshot> Adapter::Impl::snapshot() const {
  std::lock_guard lock(mu);
  return current;
}

// The caller's side only hands over; indexing happens on the bridge thread.
void Adapter::Impl::publish(TreeUpdate tree) {
  {
    std::lock_guard lock(mu);
    // Replaces a tree that has not been picked up yet. Readers see the newest tree, and those in
    // between are skipped along with their events.
    pending = std::move(tree);
  }
  wake();
}

void Adapter::Impl::set_window_focus(bool focused) {
  {
    std::lock_guard lock(mu);
    // An unchanged state returns without a wake, so callers may report it as often as they like.
    if (window_active == focused) return;
    window_active = focused;
    window_changed = true;
  }
  wake();
}

void Adapter::Impl::set_frame(WindowFrame f) {
  {
    std::lock_guard lock(mu);
    if (frame == f) return;
    frame = f;
    window_changed = true;
  }
  wake();
}

// Runs on the bridge thread, the only one that replaces `current` after construction. The lock
// covers just the hand-over; building the snapshot happens outside it, so a large tree does not
// block publish() on the caller's side.
void Adapter::Impl::apply_pending() {
  std::optional<TreeUpdate> tree;
  bool focused;
  WindowFrame f;
  std::shared_ptr<const Snapshot> before;
  {
    std::lock_guard lock(mu);
    if (!pending && !window_changed) return;
    tree = std::move(pending);
    pending.reset();
    window_changed = false;
    focused = window_active;
    f = frame;
    before = current;
  }
  std::shared_ptr<const Snapshot> next;
  if (tree) {
    next = Snapshot::make(std::move(*tree), focused, f);
  } else {
    // Only the window's focus or frame changed, so the old tree is copied and those two fields are
    // set. The old snapshot itself stays untouched, as `emitted` or a call in progress may still
    // refer to it.
    auto copy = std::make_shared<Snapshot>(*before);
    copy->window_active = focused;
    copy->frame = f;
    next = std::move(copy);
  }
  std::lock_guard lock(mu);
  current = std::move(next);
}

// Returns an open connection that already has its unique name, or null with nothing left open. The
// caller ends it with disconnect().
DBusConnection* Adapter::Impl::connect(const std::string& address) {
  DBusError err;
  dbus_error_init(&err);
  DBusConnection* c = dbus_connection_open_private(address.c_str(), &err);
  dbus_error_free(&err);
  if (!c) return nullptr;
  // Losing the bus must end the bridge, not the whole process.
  dbus_connection_set_exit_on_disconnect(c, FALSE);
  // Hello by hand rather than dbus_bus_register, whose wait cannot be cut short.
  std::string name;
  if (DBusMessage* m = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello")) {
    if (DBusMessage* r = call(c, m)) {
      name = read_string(r);
      dbus_message_unref(r);
    }
    dbus_message_unref(m);
  }
  // Since Hello was sent by hand, libdbus has to be told the name; register_app() later asks the
  // connection for it.
  if (name.empty() || !dbus_bus_set_unique_name(c, name.c_str())) {
    disconnect(c);
    return nullptr;
  }
  return c;
}

// Sends a call and waits for its reply. Null stands for an error reply, a timeout, a lost
// connection or a stop. The caller keeps ownership of `msg` and must unref a returned reply.
DBusMessage* Adapter::Impl::call(DBusConnection* c, DBusMessage* msg) {
  // Not dbus_connection_send_with_reply_and_block: a bus that never answers
  // must not hold up dropping the adapter, so the wait also watches stop.
  DBusPendingCall* pending = nullptr;
  if (!dbus_connection_send_with_reply(c, msg, &pending, kCallTimeoutMs) || !pending) return nullptr;
  int sock = -1;
  dbus_connection_get_unix_fd(c, &sock);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kCallTimeoutMs);
  while (!stop && !dbus_pending_call_get_completed(pending) && dbus_connection_get_is_connected(c)) {
    // Worked out anew on each turn, so wakes and other traffic do not stretch the total wait
    // beyond the deadline.
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    dbus_connection_flush(c);
    pollfd fds[2] = {{sock, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    // A failed poll, for instance one interrupted by a signal, goes back to the loop's conditions,
    // where stop and the deadline are checked again.
    if (poll(fds, 2, static_cast<int>(left.count())) < 0) continue;
    if (fds[1].revents & POLLIN) {
      std::uint64_t n;
      // The wake must be cleared or poll would return at once on every turn. No update is lost by
      // it: pending data stays in place and loop() applies it before it first waits.
      [[maybe_unused]] auto got = read(wake_fd, &n, sizeof n);
    }
    // Any event counts, not just readable data, so that a hang-up is noticed and ends the wait
    // through the connected check.
    if (fds[0].revents) dbus_connection_read_write(c, 0);
    // The reply is matched to its call while dispatching; calls that come
    // in meanwhile (the registry setting our id) are answered as usual.
    while (dbus_connection_dispatch(c) == DBUS_DISPATCH_DATA_REMAINS) {
    }
  }
  DBusMessage* reply = nullptr;
  if (dbus_pending_call_get_completed(pending)) {
    reply = dbus_pending_call_steal_reply(pending);
    if (reply && dbus_message_get_type(reply) == DBUS_MESSAGE_TYPE_ERROR) {
      dbus_message_unref(reply);
      reply = nullptr;
    }
  } else {
    // Without the cancel, libdbus would keep tracking a reply that nobody will collect.
    dbus_pending_call_cancel(pending);
  }
  dbus_pending_call_unref(pending);
  return reply;
}

// Asks the session bus where the accessibility bus is. That connection serves for this one
// question and is closed again; an empty answer counts as none.
std::optional<std::string> Adapter::Impl::a11y_bus_address(const std::string& session_address) {
  DBusConnection* session = connect(session_address);
  if (!session) return std::nullopt;
  std::optional<std::string> found;
  if (DBusMessage* m = dbus_message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress")) {
    if (DBusMessage* r = call(session, m)) {
      if (auto s = read_string(r); !s.empty()) found = s;
      dbus_message_unref(r);
    }
    dbus_message_unref(m);
  }
  disconnect(session);
  return found;
}

void Adapter::Impl::run(std::string session_address, std::optional<std::string> a11y_address) {
  // An address given by the caller skips the session bus altogether.
  if (!a11y_address) a11y_address = a11y_bus_address(session_address);
  if (!a11y_address || stop) {
    turn_off(Error::BusUnreachable);
    return;
  }
  if (!register_app(*a11y_address)) {
    // Registration can fail before or after the connection is open; disconnect() accepts both. The
    // reason has already been recorded by register_app().
    disconnect(conn);
    return;
  }
  state = BridgeState::On;
  loop();
  unregister();
  disconnect(conn);
  // The exchange makes sure that one active period is ended only once, whether here or in
  // on_signal(). When the adapter itself is being dropped, the handler is not called.
  if (active.exchange(false) && handlers.deactivated && !stop) handlers.deactivated();
}

// Everything that answers incoming messages is set up before Embed is sent, because the registry
// may call back while we are still waiting for its reply. On failure the reason is recorded, and
// run() closes the connection.
bool Adapter::Impl::register_app(const std::string& address) {
  conn = connect(address);
  if (!conn) {
    turn_off(Error::BusUnreachable);
    return false;
  }
  unique_name = dbus_bus_get_unique_name(conn);
  DBusObjectPathVTable vtable{};
  vtable.message_function = object_thunk;
  // A fallback covers every path below the prefix, so nodes can come and go without being
  // registered one by one; resolve() sorts out which paths exist.
  dbus_connection_register_fallback(conn, kObjectPrefix, &vtable, this);
  DBusObjectPathVTable cache{};
  cache.message_function = cache_thunk;
  // The cache path lies outside the object prefix, so the fallback would not receive its calls.
  dbus_connection_register_object_path(conn, kCachePath, &cache, nullptr);
  dbus_connection_add_filter(conn, filter_thunk, this, nullptr);
  dbus_bus_add_match(conn,
                     "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
                     "member='NameOwnerChanged',arg0='org.a11y.atspi.Registry'",
                     nullptr);

  DBusMessage* call = dbus_message_new_method_call(kRegistry, kRootPath, "org.a11y.atspi.Socket", "Embed");
  if (!call) {
    turn_off(Error::RegistrationFailed);
    return false;
  }
  DBusMessageIter it;
  dbus_message_iter_init_append(call, &it);
  out::ref(&it, unique_name, kRootPath);
  // `this->` is needed because the local message hides the method of the same name.
  DBusMessage* r = this->call(conn, call);
  dbus_message_unref(call);
  if (!r) {
    turn_off(Error::RegistrationFailed);
    return false;
  }
  DBusMessageIter ri, st;
  // The expected reply is a (so) pair naming the desktop object. Any other shape is not treated as
  // an error; desktop_bus then stays as it was, and parent() sends the null reference while it is
  // empty.
  if (dbus_message_iter_init(r, &ri) && dbus_message_iter_get_arg_type(&ri) == DBUS_TYPE_STRUCT) {
    dbus_message_iter_recurse(&ri, &st);
    const char* s = nullptr;
    if (dbus_message_iter_get_arg_type(&st) == DBUS_TYPE_STRING) {
      dbus_message_iter_get_basic(&st, &s);
      desktop_bus = s;
      dbus_message_iter_next(&st);
      if (dbus_message_iter_get_arg_type(&st) == DBUS_TYPE_OBJECT_PATH) {
        dbus_message_iter_get_basic(&st, &s);
        desktop_path = s;
      }
    }
  }
  dbus_message_unref(r);
  return true;
}

void Adapter::Impl::unregister() {
  if (!conn || !dbus_connection_get_is_connected(conn)) return;
  DBusMessage* call = dbus_message_new_method_call(kRegistry, kRootPath, "org.a11y.atspi.Socket", "Unembed");
  if (!call) return;
  DBusMessageIter it;
  dbus_message_iter_init_append(call, &it);
  out::ref(&it, unique_name, kRootPath);
  // Nobody waits for an answer at this point, so the registry is told not to send one.
  dbus_message_set_no_reply(call, TRUE);
  dbus_connection_send(conn, call, nullptr);
  dbus_message_unref(call);
  // run() closes the connection next, and a message still in the queue would be lost.
  dbus_connection_flush(conn);
}

void Adapter::Impl::loop() {
  int sock = -1;
  dbus_connection_get_unix_fd(conn, &sock);
  while (!stop) {
    // The newest tree first, so the calls just read are answered from it.
    apply_pending();
    // The queue is emptied before poll, because messages libdbus has already read no longer show
    // on the socket; with no timeout, poll would sleep while they wait.
    while (dbus_connection_dispatch(conn) == DBUS_DISPATCH_DATA_REMAINS) {
    }
    // Events follow the replies and are compared with the same snapshot those replies used, since
    // `current` changes only at the top of the loop.
    emit_pending();
    dbus_connection_flush(conn);
    if (!dbus_connection_get_is_connected(conn)) {
      turn_off(Error::Disconnected);
      return;
    }
    pollfd fds[2] = {{sock, POLLIN, 0}, {wake_fd, POLLIN, 0}};
    // There is no timeout: only bus traffic or wake() ends the wait, so whoever sets stop must
    // call wake() as well.
    if (poll(fds, 2, -1) < 0) continue;
    if (fds[1].revents & POLLIN) {
      std::uint64_t n;
      [[maybe_unused]] auto got = read(wake_fd, &n, sizeof n);
    }
    if (fds[0].revents) dbus_connection_read_write(conn, 0);
  }
  // Reached when the adapter is dropped, which is not an error, so no reason is recorded.
  state = BridgeState::Off;
}

// The exchange lets tree_requested run once per active period. After on_signal() has ended a
// period, the next call starts a new one and asks for the tree again.
void Adapter::Impl::note_call() {
  // The first call from the service is what tells us someone is listening.
  if (!active.exchange(true) && handlers.tree_requested) handlers.tree_requested();
}

DBusHandlerResult Adapter::Impl::on_message(DBusMessage* m) {
  if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  note_call();
  // This shared pointer keeps the snapshot alive for the whole call, as the target's node points
  // into it. A tree published by tree_requested just now is only pending, so this call is still
  // answered from the previous snapshot.
  auto snap = snapshot();
  const char* path = dbus_message_get_path(m);
  auto target = resolve(*snap, path ? path : "");
  if (!target) {
    DBusMessage* r = dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_OBJECT, "no such object");
    if (!r) return DBUS_HANDLER_RESULT_NEED_MEMORY;
    dbus_connection_send(conn, r, nullptr);
    dbus_message_unref(r);
    return DBUS_HANDLER_RESULT_HANDLED;
  }
  return Call(*this, *snap, m, *target).dispatch();
}

DBusHandlerResult Adapter::Impl::on_signal(DBusMessage* m) {
  if (!dbus_message_is_signal(m, "org.freedesktop.DBus", "NameOwnerChanged"))
    return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
  const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
  DBusError err;
  dbus_error_init(&err);
  bool ok = dbus_message_get_args(m, &err, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &old_owner, DBUS_TYPE_STRING,
                                  &new_owner, DBUS_TYPE_INVALID);
  dbus_error_free(&err);
  // An empty new owner means that the name has been released: the registry has gone. A mere change
  // to another owner does not end the active period.
  if (ok && std::strcmp(name, kRegistry) == 0 && *new_owner == '\0') {
    if (active.exchange(false) && handlers.deactivated) handlers.deactivated();
  }
  // This runs as a filter ahead of the object handlers, so the message is passed on for others to
  // see.
  return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
}

void Adapter::Impl::emit_pending() {
  auto now = snapshot();
  // Compares the pointers, not the contents: each applied update makes a new snapshot, and
  // diff_trees() works out what really differs.
  if (now == emitted) return;
  if (active)
    for (const auto& e : diff_trees(*emitted, *now)) emit(e);
  // Moves on even while nobody is listening. The first reader then gets events from that point
  // onwards instead of a burst covering everything since start.
  emitted = std::move(now);
}

void Adapter::Impl::emit(const Event& e) {
  bool window = e.kind == Event::Kind::WindowActivate || e.kind == Event::Kind::WindowDeactivate;
  const char* member = "PropertyChange";
  switch (e.kind) {
    case Event::Kind::ChildrenChanged: member = "ChildrenChanged"; break;
    case Event::Kind::PropertyChange: member = "PropertyChange"; break;
    case Event::Kind::StateChanged: member = "StateChanged"; break;
    case Event::Kind::WindowActivate: member = "Activate"; break;
    case Event::Kind::WindowDeactivate: member = "Deactivate"; break;
  }
  // Uses the generation stored in the event, because the source may already be missing from the
  // newest snapshot, where path_in() could not find it.
  auto object = path_of(e.source, e.source_since);
  DBusMessage* sig = dbus_message_new_signal(object.c_str(),
                                             window ? "org.a11y.atspi.Event.Window" : "org.a11y.atspi.Event.Object",
                                             member);
  if (!sig) return;
  DBusMessageIter it;
  dbus_message_iter_init_append(sig, &it);
  // The body follows the fixed AT-SPI event layout: detail string, two integers, a variant and a
  // property dictionary. All five are written even when unused, so that the signature is the same
  // for each kind of event.
  out::str(&it, e.detail);
  out::i32(&it, e.detail1);
  out::i32(&it, 0);
  if (e.kind == Event::Kind::ChildrenChanged) {
    // The child may have just been removed, so its path too is built from the id and generation in
    // the event: child 12 from generation 5 is still named ".../12_5".
    out::container(&it, DBUS_TYPE_VARIANT, "(so)",
                   [&](DBusMessageIter* v) { out::ref(v, unique_name, path_of(e.child, e.child_since)); });
  } else if (const auto* text = std::get_if<std::string>(&e.value)) {
    out::container(&it, DBUS_TYPE_VARIANT, "s", [&](DBusMessageIter* v) { out::str(v, *text); });
  } else if (const auto* number = std::get_if<std::uint32_t>(&e.value)) {
    out::container(&it, DBUS_TYPE_VARIANT, "u", [&](DBusMessageIter* v) { out::u32(v, *number); });
  } else {
    // Events with neither text nor number still need something in the variant, and an integer 0
    // fills it.
    out::container(&it, DBUS_TYPE_VARIANT, "i", [&](DBusMessageIter* v) { out::i32(v, 0); });
  }
  out::container(&it, DBUS_TYPE_ARRAY, "{sv}", [](DBusMessageIter*) {});
  dbus_connection_send(conn, sig, nullptr);
  dbus_message_unref(sig);
}

}  // namespace a11y
