/*
 * Turns key names into X key codes and keysym names, and holds global hot keys as passive key
 * grabs on the root window. A hot key value packs a key code under kHotKeyCodeMask with kHotKey*
 * modifier flags; XModifiers and ValueOf translate between those flags and X modifier masks.
 * HotKeys::Register grabs each value once per CapsLock/NumLock state and keeps in grabbed_ the
 * values whose grabs all succeeded. nativeEventFilter, running in Qt's event loop, matches
 * root-window key presses against grabbed_ and reports them through the callback. HotKeyProblems
 * opens a separate connection for --check and tests each configured text with ParseHotKey and
 * HeldElsewhere.
 */
#include "desktop/HotKeys.h"

#include <QByteArray>

#include <X11/Xlib.h>
#include <X11/keysym.h>

#include <cstdlib>
#include <memory>

#include "support/Text.h"

namespace vantorel {

namespace {

// A grab matches only the exact modifier state, so each hot key is also grabbed with these lock
// bits added; NumLock is taken to sit on Mod2.
constexpr uint16_t kNumLock = XCB_MOD_MASK_2;
constexpr uint16_t kCapsLock = XCB_MOD_MASK_LOCK;
constexpr uint16_t kLockVariants[] = {0, kCapsLock, kNumLock, kCapsLock | kNumLock};

// Alt maps to Mod1 and Win to Mod4; Shift and Control have masks of their own.
uint16_t XModifiers(uint32_t value) {
    uint16_t m = 0;
    if (value & kHotKeyShift) m |= XCB_MOD_MASK_SHIFT;
    if (value & kHotKeyCtrl) m |= XCB_MOD_MASK_CONTROL;
    if (value & kHotKeyAlt) m |= XCB_MOD_MASK_1;
    if (value & kHotKeyWin) m |= XCB_MOD_MASK_4;
    return m;
}

// Lock bits in the event state are ignored, so a press with CapsLock or NumLock on yields the same
// value that was grabbed; keycode 96 with Control and NumLock gives 96 | kHotKeyCtrl.
uint32_t ValueOf(uint8_t keycode, uint16_t state) {
    uint32_t v = keycode;
    if (state & XCB_MOD_MASK_SHIFT) v |= kHotKeyShift;
    if (state & XCB_MOD_MASK_CONTROL) v |= kHotKeyCtrl;
    if (state & XCB_MOD_MASK_1) v |= kHotKeyAlt;
    if (state & XCB_MOD_MASK_4) v |= kHotKeyWin;
    return v;
}

xcb_window_t RootOf(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    // Only the first screen's root is used; the result is 0 when the setup lists no screen.
    return it.rem ? it.data->root : 0;
}

KeySym KeysymFromName(const std::string& name) {
    if (name.empty()) return NoSymbol;
    // Short and spaced names are mapped to X keysym names and compared with SameText, so "pgup"
    // matches as well.
    static const std::pair<const char*, const char*> kAliases[] = {
        {"PgUp", "Prior"},     {"Page Up", "Prior"},   {"PageUp", "Prior"},   {"Page_Up", "Prior"},
        {"PgDn", "Next"},      {"Page Down", "Next"},  {"PageDown", "Next"},  {"Page_Down", "Next"},
        {"Ins", "Insert"},     {"Del", "Delete"},      {"Esc", "Escape"},     {"Enter", "Return"},
        {"Space", "space"},    {"Backspace", "BackSpace"}, {"Num Lock", "Num_Lock"},
        {"Scroll Lock", "Scroll_Lock"}, {"Caps Lock", "Caps_Lock"}, {"Print Screen", "Print"}};
    for (const auto& [alias, x] : kAliases)
        if (SameText(name, alias)) return XStringToKeysym(x);
    // An exact X name such as "Prior", "F12" or "a" is tried before any change of case.
    if (KeySym s = XStringToKeysym(name.c_str()); s != NoSymbol) return s;
    // Case ignored: "f12", "INSERT", "page_up".
    std::string capital = LowerCase(name);
    // Capitalises the first letter and each letter after an underscore: "page_up" becomes
    // "Page_Up", "INSERT" becomes "Insert". The string is not empty here because empty names
    // return early.
    capital[0] = char(std::toupper(static_cast<unsigned char>(capital[0])));
    for (size_t i = 1; i < capital.size(); ++i)
        if (capital[i - 1] == '_') capital[i] = char(std::toupper(static_cast<unsigned char>(capital[i])));
    if (KeySym s = XStringToKeysym(capital.c_str()); s != NoSymbol) return s;
    // Lower case comes last, for names like "BRACKETLEFT" that fail as "Bracketleft" but succeed
    // as "bracketleft".
    return XStringToKeysym(LowerCase(name).c_str());
}

}  // namespace

int X11KeyCode(xcb_connection_t* c, const std::string& name) {
    const KeySym sym = KeysymFromName(name);
    if (sym == NoSymbol || !c) return 0;
    const xcb_setup_t* setup = xcb_get_setup(c);
    // The keyboard mapping is fetched for every key code the server reports, from min_keycode
    // through max_keycode.
    const uint8_t first = setup->min_keycode, last = setup->max_keycode;
    // unique_ptr frees the reply on every return; a failed request gives null and the result 0.
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&free)> map(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, uint8_t(last - first + 1)), nullptr),
        &free);
    if (!map) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int per = map->keysyms_per_keycode;
    // Keysyms are stored row by row, keysyms_per_keycode per code. The first code that lists the
    // keysym in any column, shifted or not, is returned.
    for (int code = first; code <= last; ++code)
        for (int i = 0; i < per; ++i)
            if (syms[(code - first) * per + i] == sym) return code;
    return 0;
}

std::string X11KeysymName(const std::string& name) {
    const KeySym sym = KeysymFromName(name);
    const char* text = sym == NoSymbol ? nullptr : XKeysymToString(sym);
    // A keysym that has no name also gives an empty string.
    return text ? text : "";
}

// Without a connection root_ stays 0, and Register then grabs nothing.
HotKeys::HotKeys(xcb_connection_t* connection, std::function<void(uint32_t)> pressed)
    : connection_(connection), root_(connection ? RootOf(connection) : 0), pressed_(std::move(pressed)) {}

HotKeys::~HotKeys() { UnregisterAll(); }

bool HotKeys::HeldElsewhere(xcb_connection_t* c, uint32_t value) {
    const xcb_window_t root = RootOf(c);
    const uint8_t code = uint8_t(value & kHotKeyCodeMask);
    const uint16_t mods = XModifiers(value);
    bool failed = false;
    std::vector<uint16_t> done;
    for (uint16_t lock : kLockVariants) {
        // The checked grab followed by request_check is a round trip, so an error for this
        // request, such as BadAccess for an existing grab, arrives here.
        xcb_generic_error_t* error = xcb_request_check(
            c, xcb_grab_key_checked(c, 1, root, uint16_t(mods | lock), code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        if (error) {
            free(error);
            failed = true;
            // Stops at the first refused variant; the variants grabbed so far are released below.
            break;
        }
        done.push_back(lock);
    }
    // Every successful grab is undone, so the test leaves the display's grabs as they were.
    for (uint16_t lock : done) xcb_ungrab_key(c, code, root, uint16_t(mods | lock));
    xcb_flush(c);
    return failed;
}

std::vector<uint32_t> HotKeys::Register(const HotKeyValues& values) {
    // Each call starts over: all earlier grabs are released first.
    UnregisterAll();
    if (!connection_ || !root_) return {};
    for (uint32_t value : values) {
        if (value == 0) continue;
        bool mine = false;
        for (uint32_t g : grabbed_) mine = mine || g == value;
        if (mine) continue;  // an earlier key of the list holds it; both still act
        const uint8_t code = uint8_t(value & kHotKeyCodeMask);
        const uint16_t mods = XModifiers(value);
        std::vector<uint16_t> done;
        bool failed = false;
        for (uint16_t lock : kLockVariants) {
            xcb_generic_error_t* error = xcb_request_check(
                connection_, xcb_grab_key_checked(connection_, 1, root_, uint16_t(mods | lock), code,
                                                  XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
            if (error) {
                free(error);
                failed = true;
                break;
            }
            done.push_back(lock);
        }
        if (failed) {
            // Held by another client: skipped without a word.
            for (uint16_t lock : done) xcb_ungrab_key(connection_, code, root_, uint16_t(mods | lock));
            continue;
        }
        // Only values whose four grabs all succeeded are kept, so grabbed_ lists exactly what
        // UnregisterAll releases.
        grabbed_.push_back(value);
    }
    xcb_flush(connection_);
    return grabbed_;
}

void HotKeys::UnregisterAll() {
    if (!connection_ || grabbed_.empty()) return;
    // Releases all four lock variants of each value, mirroring Register.
    for (uint32_t value : grabbed_)
        for (uint16_t lock : kLockVariants)
            xcb_ungrab_key(connection_, uint8_t(value & kHotKeyCodeMask), root_, uint16_t(XModifiers(value) | lock));
    grabbed_.clear();
    xcb_flush(connection_);
}

bool HotKeys::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    // Qt names XCB native events "xcb_generic_event_t"; other event types, and every event while
    // nothing is grabbed, are passed on untouched.
    if (eventType != QByteArrayLiteral("xcb_generic_event_t") || grabbed_.empty()) return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_KEY_PRESS) return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(event);
    // Only presses reported on the root window can come from these grabs.
    if (key->event != root_) return false;
    const uint32_t value = ValueOf(key->detail, key->state);
    for (uint32_t g : grabbed_)
        if (g == value) {
            if (pressed_) pressed_(value);
            // Returning true consumes the event, so Qt does not deliver it any further.
            return true;
        }
    return false;
}

std::vector<std::string> HotKeyProblems(const ProjectSettings& project) {
    std::vector<std::string> out;
    const char* display = getenv("DISPLAY");
    // Only a local display: connecting over the network has no time limit.
    if (!display || display[0] != ':') return out;
    // A null display name makes xcb read $DISPLAY, the same value checked above.
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return out;
    }
    // ParseHotKey resolves key names through this lambda, against this connection's keyboard
    // mapping.
    auto lookup = [c](const std::string& name) { return X11KeyCode(c, name); };
    for (size_t i = 0; i < project.HotKeys.size(); ++i) {
        const std::string& text = project.HotKeys[i];
        const std::string key = ProjectSettings::HotKeyNames[i];
        // Blank and "None" entries mean no hot key and are not reported.
        if (Trim(text).empty() || SameText(Trim(text), "None")) continue;
        const uint32_t value = ParseHotKey(text, lookup);
        if (value == 0) out.push_back(key + "=" + text + " is no hot key (unknown key or modifier name)");
        else if (HotKeys::HeldElsewhere(c, value))
            out.push_back(key + "=" + text + " is held by another program on this display; it will be skipped");
    }
    xcb_disconnect(c);
    return out;
}

}  // namespace vantorel
