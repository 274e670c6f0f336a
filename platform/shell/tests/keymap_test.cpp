// SDL's events in the shell's vocabulary, from made-up SDL events (the
// translation asks nothing of SDL, so no display is needed).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "sdl_keymap.hpp"
#include "sdl_translate.hpp"

namespace shell::sdl {
namespace {

// Hand-built SDL_Event batches go through an SdlTranslator, and its outputs are compared with the
// events the shell expects. The builders fill in the fields a case needs; events_of runs one batch
// through a new translator, and keys_of narrows the result to key input. Order inside a batch
// matters, because the translator joins text to the press before it, keeps what a press was called
// for its release, and reports modifiers only when they change. The cursor, key table and debug
// form tests use no translator.
constexpr std::uint32_t kWin = 3;
constexpr std::uint32_t kOther = 4;

// mod is the modifier state after the event, as SDL reports it: pressing left Ctrl carries
// KMOD_LCTRL, letting it go carries KMOD_NONE. Cases pass it by hand, since nothing here tracks
// held keys.
SDL_Event key_event(bool down, SDL_Keycode sym, Uint16 mod = KMOD_NONE,
                    SDL_Scancode sc = SDL_SCANCODE_UNKNOWN, bool repeat = false,
                    std::uint32_t win = kWin) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = win;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.repeat = repeat ? 1 : 0;
  e.key.keysym.sym = sym;
  e.key.keysym.mod = mod;
  e.key.keysym.scancode = sc;
  return e;
}
SDL_Event down(SDL_Keycode sym, Uint16 mod = KMOD_NONE, SDL_Scancode sc = SDL_SCANCODE_UNKNOWN) {
  return key_event(true, sym, mod, sc);
}
SDL_Event up(SDL_Keycode sym, Uint16 mod = KMOD_NONE, SDL_Scancode sc = SDL_SCANCODE_UNKNOWN) {
  return key_event(false, sym, mod, sc);
}
SDL_Event text(const char* t, std::uint32_t win = kWin) {
  SDL_Event e{};
  e.type = SDL_TEXTINPUT;
  e.text.windowID = win;
  std::strncpy(e.text.text, t, sizeof e.text.text - 1);
  return e;
}
// data1 and data2 are not filled in, so a size in the translated event has to come from the
// geometry lookup.
SDL_Event window_event(Uint8 what, std::uint32_t win = kWin) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = win;
  e.window.event = what;
  return e;
}
// x and y are fractions of the window from 0 to 1, as in SDL's own finger events. The default
// touch id equals the touchId of the gesture in the two-finger test, which puts both on the same
// device.
SDL_Event finger(Uint32 type, SDL_FingerID id, float x, float y, SDL_TouchID touch = 1) {
  SDL_Event e{};
  e.type = type;
  e.tfinger.touchId = touch;
  e.tfinger.fingerId = id;
  e.tfinger.x = x;
  e.tfinger.y = y;
  e.tfinger.windowID = kWin;
  return e;
}

// Window 3 is 100 × 50 logical, 200 × 100 pixels; window 4 is not ours.
SdlTranslator translator() {
  return SdlTranslator([](std::uint32_t id) -> std::optional<WindowGeometry> {
    // Pixels are twice the logical size, so a mixed-up unit shows at once: a logical x of 10 must
    // come out as 20.
    if (id == kWin) return WindowGeometry{100, 50, 200, 100};
    if (id == kOther) return WindowGeometry{10, 10, 10, 10};
    return std::nullopt;
  });
}

// Keeps the event inside each Translated output, in order, and drops the rest, Expose among them.
// The window test needs Expose, so it calls translate itself.
std::vector<WindowEvent> events_of(std::vector<SDL_Event> batch) {
  // A new translator for each call keeps the keys, modifiers and fingers of one batch from
  // reaching the next.
  auto tr = translator();
  std::vector<Output> out;
  tr.translate(batch, out);
  std::vector<WindowEvent> events;
  for (auto& o : out) {
    if (auto* t = std::get_if<Translated>(&o)) events.push_back(t->event);
  }
  return events;
}

// Indices into the result count key events only: modifier changes and text standing alone are
// filtered out, and text joined to a press sits in that press.
std::vector<KeyInput> keys_of(std::vector<SDL_Event> batch) {
  std::vector<KeyInput> keys;
  for (auto& e : events_of(std::move(batch))) {
    if (auto* k = std::get_if<KeyboardInput>(&e)) keys.push_back(k->key);
  }
  return keys;
}

LogicalKey named(TeclaNombrada code, const char* name) { return LogicalKey::named_key(code, name); }
LogicalKey character(const char* c) { return LogicalKey::character(c); }
std::optional<std::string> none() { return std::nullopt; }

// A case looks at the first key event its batch produces. Letters take their text from the SDL
// text event that follows, while Tab, Enter and Space have text even with none in the batch. For
// keypad 8 the text decides: with "8" behind it the key is a character, without it the key is
// ArrowUp.
TEST(SdlKeys, KeyPressesAsTheRuntimeSeesThem) {
  struct Case {
    const char* name;
    std::vector<SDL_Event> batch;
    LogicalKey key;  // of the first key event
    std::optional<std::string> text;
    Modifiers mods;
  };
  using enum TeclaNombrada;
  const Case cases[] = {
      {"letter joined to its text", {down('a'), text("a")}, character("a"), "a", {}},
      {"shifted letter is what it typed",
       {down('a', KMOD_LSHIFT), text("A")},
       character("A"),
       "A",
       {.shift = true}},
      {"ctrl suppresses the text; the key is still its character",
       {down('c', KMOD_LCTRL)},
       character("c"),
       none(),
       {.ctrl = true}},
      {"logo+c likewise", {down('c', KMOD_LGUI)}, character("c"), none(), {.logo = true}},
      {"tab types a tab", {down(SDLK_TAB)}, named(Tab, "Tab"), "\t", {}},
      {"shift+tab still types a tab",
       {down(SDLK_TAB, KMOD_RSHIFT)},
       named(Tab, "Tab"),
       "\t",
       {.shift = true}},
      {"enter types a carriage return", {down(SDLK_RETURN)}, named(Enter, "Enter"), "\r", {}},
      {"keypad enter is enter", {down(SDLK_KP_ENTER)}, named(Enter, "Enter"), "\r", {}},
      {"space from SDL's own text, not doubled",
       {down(SDLK_SPACE), text(" ")},
       named(Space, "Space"),
       " ",
       {}},
      {"space without SDL's text", {down(SDLK_SPACE)}, named(Space, "Space"), " ", {}},
      {"escape types nothing", {down(SDLK_ESCAPE)}, named(Escape, "Escape"), none(), {}},
      {"arrow", {down(SDLK_UP)}, named(ArrowUp, "ArrowUp"), none(), {}},
      {"function key", {down(SDLK_F12)}, named(F12, "F12"), none(), {}},
      {"logo key is Super, code 32",
       {down(SDLK_LGUI, KMOD_LGUI)},
       named(Other, "Super"),
       none(),
       {.logo = true}},
      {"alt graph is code 32", {down(SDLK_MODE)}, named(Other, "AltGraph"), none(), {}},
      {"accented letter", {down(0xe9), text("é")}, character("é"), "é", {}},
      {"keypad digit with num lock types it",
       {down(SDLK_KP_8), text("8")},
       character("8"),
       "8",
       {}},
      {"keypad digit without num lock is its arrow",
       {down(SDLK_KP_8)},
       named(ArrowUp, "ArrowUp"),
       none(),
       {}},
      {"a key SDL cannot name",
       {down(SDLK_SCANCODE_MASK | 0x1ff)},
       LogicalKey::unidentified(),
       none(),
       {}},
      {"text of another window is not joined",
       {down('a'), text("a", kOther)},
       character("a"),
       none(),
       {}},
  };
  for (const Case& c : cases) {
    auto keys = keys_of(c.batch);
    // Leaves the whole test, since keys[0] below would read from an empty vector.
    ASSERT_FALSE(keys.empty()) << c.name;
    EXPECT_EQ(keys[0].key, c.key) << c.name << ": " << debug_form(keys[0].key);
    EXPECT_EQ(keys[0].text, c.text) << c.name;
    EXPECT_EQ(keys[0].modifiers, c.mods) << c.name;
    EXPECT_TRUE(keys[0].pressed) << c.name;
  }
}

// Goes from the codes back to the table: a code from 0 to 32 that no entry of named_keys() carries
// fails here, with Meta as the one exception.
TEST(SdlKeys, EveryRuntimeCodeButMetaHasAnSdlKey) {
  std::set<int> reached;
  for (const NamedKey& k : named_keys()) reached.insert(static_cast<int>(k.code));
  for (int code = 0; code <= 32; ++code) {
    if (code == static_cast<int>(TeclaNombrada::Meta)) continue;  // SDL has no Meta key
    EXPECT_TRUE(reached.count(code)) << "code " << code;
  }
}

// The last event says 'a' with no modifiers, which by itself would read as "a"; only what the
// translator kept from the press can give "A".
TEST(SdlKeys, ReleaseNamesTheKeyAsItWasPressed) {
  // Shift let go before the letter: the release is still "A", so whoever
  // holds the key (software repeat) sees the same key come up.
  auto keys = keys_of({down(SDLK_LSHIFT, KMOD_LSHIFT, SDL_SCANCODE_LSHIFT),
                       down('a', KMOD_LSHIFT, SDL_SCANCODE_A), text("A"),
                       up(SDLK_LSHIFT, KMOD_NONE, SDL_SCANCODE_LSHIFT),
                       up('a', KMOD_NONE, SDL_SCANCODE_A)});
  // Five SDL events give four keys, because the text "A" is folded into the press at index 1.
  ASSERT_EQ(keys.size(), 4u);
  EXPECT_EQ(keys[1].key, character("A"));
  EXPECT_FALSE(keys[3].pressed);
  EXPECT_EQ(keys[3].key, character("A"));
  EXPECT_EQ(keys[3].text, none());
  EXPECT_EQ(keys[3].scancode, static_cast<std::uint32_t>(SDL_SCANCODE_A));
}

TEST(SdlKeys, ModifierChangesComeBeforeTheKeyThatMadeThemAndOnlyOnChange) {
  // The two 'c' events carry the same modifier state that Ctrl's press already set, so the four
  // SDL events make two modifier changes, not four.
  auto events = events_of({down(SDLK_LCTRL, KMOD_LCTRL), down('c', KMOD_LCTRL), up('c', KMOD_LCTRL),
                           up(SDLK_LCTRL, KMOD_NONE)});
  std::vector<std::string> order;
  for (auto& e : events) {
    if (auto* m = std::get_if<ModifiersChanged>(&e)) {
      order.push_back(m->modifiers.ctrl ? "mods:ctrl" : "mods:none");
    } else if (auto* k = std::get_if<KeyboardInput>(&e)) {
      order.push_back(std::string(k->key.pressed ? "down:" : "up:") + k->key.key.value);
    }
  }
  EXPECT_EQ(order, (std::vector<std::string>{"mods:ctrl", "down:Control", "down:c", "up:c",
                                             "mods:none", "up:Control"}));
}

TEST(SdlKeys, RepeatFlagAndTextWithoutAKeyPress) {
  auto keys = keys_of({key_event(true, SDLK_LEFT, KMOD_NONE, SDL_SCANCODE_LEFT, true)});
  ASSERT_EQ(keys.size(), 1u);
  EXPECT_TRUE(keys[0].repeat);
  // Text with no key press before it (an input method's commit) stands alone.
  auto alone = events_of({up('x'), text("日本")});
  // Index 0 is the release of x. A release does not take in the text that follows, so the text
  // comes out as an event of its own.
  ASSERT_EQ(alone.size(), 2u);
  EXPECT_EQ(std::get<TextInput>(alone[1]).text, "日本");
}

// Five events go in and two come out. SDL can mirror a touch as mouse events and a mouse as finger
// events; keeping the mirrored ones would report one action twice.
TEST(SdlPointer, PositionsInPixelsAndTouchMadeMouseDropped) {
  SDL_Event motion{};
  motion.type = SDL_MOUSEMOTION;
  motion.motion.windowID = kWin;
  motion.motion.x = 10;
  motion.motion.y = 20;
  SDL_Event from_touch = motion;
  from_touch.motion.which = SDL_TOUCH_MOUSEID;
  SDL_Event press{};
  press.type = SDL_MOUSEBUTTONDOWN;
  press.button.windowID = kWin;
  press.button.button = SDL_BUTTON_RIGHT;
  SDL_Event touch_press = press;
  touch_press.button.which = SDL_TOUCH_MOUSEID;
  SDL_Event mouse_touch = finger(SDL_FINGERDOWN, 9, 0.5f, 0.5f, SDL_MOUSE_TOUCHID);
  auto events = events_of({motion, from_touch, press, touch_press, mouse_touch});
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(std::get<PointerMoved>(events[0]), (PointerMoved{20, 40}));
  // Only the event's type says that the button went down; the state field was not set on press.
  EXPECT_EQ(std::get<MouseInput>(events[1]), (MouseInput{MouseButton::Secondary, true}));
}

// Vertical deltas keep SDL's sign and horizontal ones are negated; a flipped direction then
// reverses both. So (1, 2) becomes (-1, 2) and, when flipped, (1, -2).
TEST(SdlPointer, WheelDeltasFollowTheContent) {
  struct Case {
    const char* name;
    float x, y;
    Uint32 direction;
    LineDelta expected;
  };
  const Case cases[] = {
      {"away from the user", 0, 1, SDL_MOUSEWHEEL_NORMAL, {0, 1}},
      {"toward the user", 0, -1, SDL_MOUSEWHEEL_NORMAL, {0, -1}},
      {"scroll right moves the content left", 1, 0, SDL_MOUSEWHEEL_NORMAL, {-1, 0}},
      {"flipped by the system", 1, 2, SDL_MOUSEWHEEL_FLIPPED, {1, -2}},
  };
  for (const Case& c : cases) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.windowID = kWin;
    e.wheel.preciseX = c.x;
    e.wheel.preciseY = c.y;
    e.wheel.direction = c.direction;
    auto events = events_of({e});
    ASSERT_EQ(events.size(), 1u) << c.name;
    // Wrapped in the variant, the comparison also fails if the delta arrives in pixels instead of
    // lines.
    EXPECT_EQ(std::get<MouseWheel>(events[0]).delta,
              (std::variant<LineDelta, PixelDelta>(c.expected)))
        << c.name;
  }
}

// One SDL gesture event yields both a pinch and a rotation, each started and moved at once.
// Lifting finger 2 ends both before its own touch end is reported.
TEST(SdlTouch, FingersAndTheirTwoFingerGesture) {
  SDL_Event gesture{};
  gesture.type = SDL_MULTIGESTURE;
  gesture.mgesture.touchId = 1;
  gesture.mgesture.numFingers = 2;
  // Fingers 0.2 apart around their centre after the move: spread 0.1 each;
  // SDL says it grew by 0.02, so it was 0.08 before: 25 % wider.
  gesture.mgesture.dDist = 0.02f;
  // SDL gives dTheta in radians while the expected delta is in degrees: pi / 18 comes out as 10.
  gesture.mgesture.dTheta = static_cast<float>(M_PI / 18);  // 10 degrees
  // Both motions come before the gesture because the spread is taken from the latest positions, x
  // 0.4 and 0.6. With the first ones, 0.42 and 0.58, the spread would be 0.08 after and 0.06
  // before, about 33 % wider instead of 25 %.
  auto events = events_of(
      {finger(SDL_FINGERDOWN, 1, 0.42f, 0.5f), finger(SDL_FINGERDOWN, 2, 0.58f, 0.5f),
       finger(SDL_FINGERMOTION, 1, 0.4f, 0.5f), finger(SDL_FINGERMOTION, 2, 0.6f, 0.5f), gesture,
       finger(SDL_FINGERUP, 2, 0.6f, 0.5f), finger(SDL_FINGERUP, 1, 0.4f, 0.5f)});
  std::vector<std::string> seen;
  for (auto& e : events) {
    if (auto* t = std::get_if<Touch>(&e)) {
      seen.push_back("touch" + std::to_string(static_cast<int>(t->phase)) + ":" +
                     std::to_string(t->finger));
    } else if (auto* p = std::get_if<PinchGesture>(&e)) {
      seen.push_back("pinch" + std::to_string(static_cast<int>(p->phase)));
      if (p->phase == GesturePhase::Moved) {
        EXPECT_NEAR(p->delta, 0.25, 1e-4);
      }
    } else if (auto* r = std::get_if<RotationGesture>(&e)) {
      seen.push_back("rotate" + std::to_string(static_cast<int>(r->phase)));
      if (r->phase == GesturePhase::Moved) {
        EXPECT_NEAR(r->delta, 10.0f, 1e-3f);
      }
    }
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"touch0:1", "touch0:2", "touch1:1", "touch1:2",
                                            "pinch0", "rotate0", "pinch1", "rotate1", "pinch2",
                                            "rotate2", "touch2:2", "touch2:1"}));
  // Touch positions are pixels of the window (200 × 100).
  auto first = std::get<Touch>(events[0]);
  EXPECT_NEAR(first.x, 84.0, 1e-3);
  EXPECT_NEAR(first.y, 50.0, 1e-3);
}

TEST(SdlWindow, WindowEventsExposeAndForeignWindows) {
  auto tr = translator();
  std::vector<Output> out;
  std::vector<SDL_Event> batch = {
      window_event(SDL_WINDOWEVENT_EXPOSED),   window_event(SDL_WINDOWEVENT_SIZE_CHANGED),
      window_event(SDL_WINDOWEVENT_CLOSE),     window_event(SDL_WINDOWEVENT_FOCUS_LOST),
      window_event(SDL_WINDOWEVENT_MINIMIZED), window_event(SDL_WINDOWEVENT_CLOSE, 99)};
  tr.translate(batch, out);
  // The sixth event, the close for window 99, gives no output because the lookup has no geometry
  // for it. The count is asserted first, as the lines below read up to out[4].
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(std::get<Expose>(out[0]).window, WindowId{kWin});
  EXPECT_EQ(std::get<Translated>(out[1]).event, WindowEvent(Resized{200, 100}));
  EXPECT_EQ(std::get<Translated>(out[2]).event, WindowEvent(CloseRequested{}));
  EXPECT_EQ(std::get<Translated>(out[3]).event, WindowEvent(Focused{false}));
  EXPECT_EQ(std::get<Translated>(out[4]).event, WindowEvent(Occluded{true}));
}

TEST(SdlCursor, EveryCodeHasASystemCursorAndTheNearestForTheMissingOnes) {
  struct Case {
    CursorShape shape;
    SDL_SystemCursor cursor;
  };
  // The shapes SDL has no cursor for, and what stands in for them.
  const Case nearest[] = {
      {CursorShape::Grab, SDL_SYSTEM_CURSOR_HAND},
      {CursorShape::Grabbing, SDL_SYSTEM_CURSOR_SIZEALL},
      {CursorShape::Help, SDL_SYSTEM_CURSOR_ARROW},
      {CursorShape::ZoomIn, SDL_SYSTEM_CURSOR_CROSSHAIR},
      {CursorShape::ZoomOut, SDL_SYSTEM_CURSOR_CROSSHAIR},
      {CursorShape::NotDeclared, SDL_SYSTEM_CURSOR_ARROW},
  };
  for (const Case& c : nearest) EXPECT_EQ(system_cursor(c.shape), c.cursor) << css_name(c.shape);
  std::set<std::string_view> names;
  // Codes 0 to 18 must survive the round trip through CursorShape, map to a cursor within SDL's
  // range and have CSS names that all differ.
  for (std::uint8_t code = 0; code <= 18; ++code) {
    const CursorShape s = cursor_from_code(code);
    EXPECT_EQ(static_cast<std::uint8_t>(s), code);
    EXPECT_LT(static_cast<int>(system_cursor(s)), SDL_NUM_SYSTEM_CURSORS);
    names.insert(css_name(s));
  }
  EXPECT_EQ(names.size(), 19u);  // one CSS name each
  // Codes past 18 fall back to NotDeclared instead of becoming an enum value without a meaning.
  EXPECT_EQ(cursor_from_code(19), CursorShape::NotDeclared);
  EXPECT_EQ(cursor_from_code(200), CursorShape::NotDeclared);
  EXPECT_EQ(css_name(CursorShape::NotDeclared), "default");
}

TEST(KeyDebugForm, NamesTheKindAndQuotesCharacters) {
  EXPECT_EQ(debug_form(named(TeclaNombrada::ArrowUp, "ArrowUp")), "Named(ArrowUp)");
  // The input is the letter a, a quote and a tab; the last two come out as two-character escapes
  // inside the added quotes.
  EXPECT_EQ(debug_form(character("a\"\t")), "Character(\"a\\\"\\t\")");
  EXPECT_EQ(debug_form(LogicalKey::unidentified()), "Unidentified");
}

}  // namespace
}  // namespace shell::sdl
