#pragma once

// The menu model as a Win32 menu bar and accelerator table.

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "shell.h"
#include "win32_gdi.h"

namespace shell::win32 {

struct KeyChord {
    UINT key = 0;  // virtual key
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    friend bool operator==(const KeyChord&, const KeyChord&) = default;
};

// Command ids index `items`; the model must outlive this.
class MenuBar {
public:
    explicit MenuBar(const Menu& menu);
    MenuBar(const MenuBar&) = delete;
    MenuBar& operator=(const MenuBar&) = delete;

    // Hands the menu to the window, which destroys it with itself.
    HMENU attach();
    HACCEL accelerators() const { return accelerators_.get(); }
    // The item a command id names, or null.
    const MenuItem* item(UINT command) const;
    // The command a key chord fires, or 0.
    UINT commandFor(const KeyChord& chord) const;
    // Whether Alt and `key` (a virtual key) open one of the bar's menus.
    bool opensMenu(UINT key) const;
    static constexpr UINT firstCommand = 1000;

private:
    OwnedMenu bar_;
    OwnedAccelerators accelerators_;
    std::vector<const MenuItem*> items_;
    std::vector<std::pair<KeyChord, UINT>> chords_;
    // The access keys of the bar's entries, in lower case.
    std::string menuKeys_;
};

// The chord of an accelerator of the model; key 0 when Windows cannot show it.
KeyChord chordOf(const Accelerator& accelerator);
// "Ctrl+R" and the like, as menu labels show it.
std::wstring chordLabel(const KeyChord& chord);

}  // namespace shell::win32
