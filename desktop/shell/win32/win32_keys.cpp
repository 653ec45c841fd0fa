// What a key pressed while the page has the focus does: the menu's
// shortcuts, the keyboard menu, back and forward. The web view tells the
// window of these keys only through its accelerator-key event; they never
// reach the window's own loop.

#include "win32_parts.h"

namespace shell::win32 {

KeyStep KeyRouter::route(const KeyPress& press, const MenuBar& menu) {
    if (press.released) {
        // Alt pressed and let go alone opens the menu bar, as in any window.
        const bool menuKey = press.key == VK_MENU && altAlone_;
        altAlone_ = false;
        return menuKey ? KeyStep{KeyAction::MenuBar} : KeyStep{};
    }
    if (press.key == VK_MENU || press.key == VK_LMENU || press.key == VK_RMENU) {
        if (!press.repeat) altAlone_ = true;
        return {};
    }
    altAlone_ = false;
    KeyStep step;
    const KeyChord chord{press.key, press.ctrl, press.shift, press.alt};
    if (const UINT command = menu.commandFor(chord)) {
        step = {KeyAction::Command, command};
    } else if (press.key == VK_F10 && !press.ctrl && !press.shift && !press.alt) {
        step = {KeyAction::MenuBar};
    } else if (press.alt && !press.ctrl && menu.opensMenu(press.key)) {
        // A menu's access key opens it before the page sees the key, as in the
        // Linux window: a page's own access key on that letter goes without.
        step = {KeyAction::MenuBar, 0, static_cast<wchar_t>(press.key - 'A' + 'a')};
    } else if (press.key == VK_SPACE && press.alt && !press.ctrl) {
        step = {KeyAction::SystemMenu};
    } else if ((press.key == VK_LEFT && press.alt && !press.ctrl && !press.shift) || press.key == VK_BROWSER_BACK) {
        step = {KeyAction::Back};
    } else if ((press.key == VK_RIGHT && press.alt && !press.ctrl && !press.shift) || press.key == VK_BROWSER_FORWARD) {
        step = {KeyAction::Forward};
    } else {
        return {};
    }
    // A held key repeats; the action happens once per press, and the
    // repeats are kept from the page all the same.
    if (press.repeat) return {KeyAction::Swallow};
    return step;
}

}  // namespace shell::win32
