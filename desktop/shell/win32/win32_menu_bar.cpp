/*
 * Turns the menu model into a native menu, an accelerator table and lookup lists, all filled in
 * one recursive walk by the constructor. Each entry that is no submenu gets a command id, and the
 * same id goes into the menu, the chord list and the accelerator table, so a click and a key press
 * both lead back to one model item. The lists hold pointers into the model, which must therefore
 * stay alive and unchanged. The lookups keep working after the menu handle has been given away.
 */
#include "win32_menu_bar.h"

#include "menu_access_keys.h"
#include "win32_text.h"

namespace shell::win32 {
namespace {

// No standard application or edit menu exists here, so a role item without
// a label of its own shows nothing.
std::vector<const MenuItem*> shownItems(const std::vector<MenuItem>& items) {
    std::vector<const MenuItem*> shown;
    for (const MenuItem& item : items) {
        if (!item.hidden && (item.role == MenuRole::None || !item.label.empty())) shown.push_back(&item);
    }
    return shown;
}

// Alt and these letters pick the entries, the same as in the Linux window.
std::vector<std::optional<std::size_t>> accessKeys(const std::vector<const MenuItem*>& shown) {
    std::vector<std::string> labels;
    for (const MenuItem* item : shown) labels.push_back(item->label);
    return menuAccessKeys(labels);
}

char lower(char letter) { return letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter - 'A' + 'a') : letter; }

}  // namespace

KeyChord chordOf(const Accelerator& accelerator) {
    KeyChord chord;
    // A key named by more than one character leaves the key 0, which the constructor takes as no
    // shortcut.
    if (accelerator.key.size() != 1) return chord;
    const char key = accelerator.key.front();
    // Virtual-key codes of letters and digits equal their upper-case ASCII codes, so "r" and "R"
    // both give 0x52.
    if (key >= 'a' && key <= 'z')
        chord.key = static_cast<UINT>(key - 'a' + 'A');
    else if ((key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'))
        chord.key = static_cast<UINT>(key);
    for (const std::string& name : accelerator.modifiers) {
        // The command key of other platforms is Ctrl here; named twice, it counts once.
        if (name == "cmdorctrl" || name == "ctrl" || name == "control")
            chord.ctrl = true;
        else if (name == "shift")
            chord.shift = true;
        else if (name == "alt" || name == "option")
            chord.alt = true;
        else if (name == "super" || name == "cmd")
            chord.key = 0;  // the Windows key belongs to the system
    }
    return chord;
}

// The order is fixed whatever order the model names the modifiers in. The key must not be 0, or a
// NUL character would end up in the label.
std::wstring chordLabel(const KeyChord& chord) {
    std::wstring label;
    if (chord.ctrl) label += L"Ctrl+";
    if (chord.shift) label += L"Shift+";
    if (chord.alt) label += L"Alt+";
    label += static_cast<wchar_t>(chord.key);
    return label;
}

MenuBar::MenuBar(const Menu& menu) : bar_(CreateMenu()) {
    std::vector<ACCEL> table;
    // Builds the entries of `items` that show into `into`, each with an
    // access key of its own among them; returns whether any showed.
    const auto build = [&](auto& self, HMENU into, const std::vector<MenuItem>& items) -> bool {
        const std::vector<const MenuItem*> shown = shownItems(items);
        const std::vector<std::optional<std::size_t>> keys = accessKeys(shown);
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const MenuItem& item = *shown[i];
            UINT flags = MF_STRING;
            if (item.disabled) flags |= MF_GRAYED;
            if (item.checked) flags |= MF_CHECKED;
            std::wstring label = widen(markAccessKey(item.label, keys[i], '&'));
            if (item.type == ItemType::Submenu) {
                HMENU submenu = CreatePopupMenu();
                // Children take their ids before the entries that follow the submenu; the submenu
                // itself takes none.
                self(self, submenu, item.submenu);
                // From here on the parent menu owns the submenu and destroys it along with itself.
                AppendMenuW(into, flags | MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), label.c_str());
                continue;
            }
            // The id must be taken before the push: the first item gets 1000 and sits at index 0,
            // which is how item() finds it again.
            const UINT command = firstCommand + static_cast<UINT>(items_.size());
            items_.push_back(&item);
            for (const Accelerator& accelerator : item.accelerator) {
                const KeyChord chord = chordOf(accelerator);
                if (chord.key == 0) continue;
                label += L"\t" + chordLabel(chord);
                chords_.emplace_back(chord, command);
                BYTE virt = FVIRTKEY;
                if (chord.ctrl) virt |= FCONTROL;
                if (chord.shift) virt |= FSHIFT;
                if (chord.alt) virt |= FALT;
                table.push_back({virt, static_cast<WORD>(chord.key), static_cast<WORD>(command)});
            }
            AppendMenuW(into, flags, command, label.c_str());
        }
        return !shown.empty();
    };
    if (build(build, bar_.get(), menu.items)) {
        // The same input yields the same letters the walk marked in the top-level labels.
        const std::vector<const MenuItem*> top = shownItems(menu.items);
        const std::vector<std::optional<std::size_t>> keys = accessKeys(top);
        for (std::size_t i = 0; i < top.size(); ++i) {
            if (keys[i]) menuKeys_ += lower(top[i]->label[*keys[i]]);
        }
    } else {
        bar_.reset();
    }
    // Windows makes no table from zero entries, so the handle stays null then.
    if (!table.empty()) accelerators_.reset(CreateAcceleratorTableW(table.data(), static_cast<int>(table.size())));
}

// Gives up ownership, so the destructor no longer destroys the menu; null when no entry showed.
HMENU MenuBar::attach() { return bar_.release(); }

const MenuItem* MenuBar::item(UINT command) const {
    if (command < firstCommand || command - firstCommand >= items_.size()) return nullptr;
    return items_[command - firstCommand];
}

bool MenuBar::opensMenu(UINT key) const {
    return key >= 'A' && key <= 'Z' && menuKeys_.find(lower(static_cast<char>(key))) != std::string::npos;
}

UINT MenuBar::commandFor(const KeyChord& chord) const {
    // Should two items share a chord, the one built first wins.
    for (const auto& [known, command] : chords_) {
        if (known == chord) return command;
    }
    return 0;
}

}  // namespace shell::win32
