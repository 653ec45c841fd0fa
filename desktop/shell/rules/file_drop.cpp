#include "file_drop.h"

#include <algorithm>
#include <string_view>

#include "shell_texts.h"

namespace shell {
namespace {

// Types only a web engine offers, as prefixes. Qt adds text/x-moz-url to
// any uri-list a program drags, a file manager's too, so it is no sign.
constexpr std::string_view webSigns[] = {
    "text/html",
    "_NETSCAPE_URL",
    "chromium/",           // the renderer's taint and the page's own data
    "application/x-moz-",  // the page's own data, internal lists
    "text/_moz_",          // the page's context of a dragged link
    "text/x-moz-url-",     // a link's data and description
    "org.webkitgtk.",      // the page's own data
    "application/vnd.webkitgtk.",
    "application/x-webkit",
};

// Types only a file manager (or a desktop's portal for files) offers.
constexpr std::string_view fileManagerSigns[] = {
    "x-special/gnome-icon-list",    "x-special/gnome-copied-files",        "x-special/mate-icon-list",
    "x-special/nautilus-",          "application/x-kde4-urilist",          "application/x-kde-",
    "application/vnd.portal.files", "application/vnd.portal.filetransfer",
};

bool lowerStartsWith(std::string_view type, std::string_view prefix) {
    if (type.size() < prefix.size()) return false;
    return std::equal(prefix.begin(), prefix.end(), type.begin(), [](char p, char t) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(p) == lower(t);
    });
}

bool offersAny(const std::vector<std::string>& offered, const auto& signs) {
    return std::any_of(offered.begin(), offered.end(), [&signs](const std::string& type) {
        return std::any_of(std::begin(signs), std::end(signs),
                           [&type](std::string_view sign) { return lowerStartsWith(type, sign); });
    });
}

}  // namespace

DropSource dropSource(const std::vector<std::string>& offered) {
    if (offersAny(offered, webSigns)) return DropSource::WebPage;
    if (offersAny(offered, fileManagerSigns)) return DropSource::Files;
    return DropSource::Unknown;
}

DialogOptions dropFilesQuestion(const std::vector<std::string>& names) {
    std::string title = "Vložit do stránky ";
    if (names.size() == 1) {
        title += "soubor „" + names.front() + "“?";
    } else {
        title +=
            std::to_string(names.size()) + " " + texts::czechPlural(names.size(), "soubor", "soubory", "souborů") + "?";
    }
    // Several files are named one a line; the question cuts a long list.
    std::string message;
    for (const std::string& name : names) {
        if (names.size() > 1) message += name + "\n";
    }
    if (!message.empty()) message += "\n";
    message += names.size() == 1 ? "Stránka dostane jeho obsah." : "Stránka dostane jejich obsah.";
    return {.kind = DialogKind::Question,
            .title = std::move(title),
            .message = std::move(message),
            .buttons = {"Vložit", "Zrušit"},
            .defaultButton = "Zrušit",
            .cancelButton = "Zrušit"};
}

}  // namespace shell
