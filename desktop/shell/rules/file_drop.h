#pragma once

// Whether files dragged onto a window are taken from the drag, and the
// question asked when the drag cannot say where it comes from.

#include <string>
#include <vector>

#include "shell.h"

namespace shell {

enum class DropSource {
    Files,    // a file manager or another program that shows no web content: the files are the user's choice
    WebPage,  // a web page's drag (a browser, another web view): a link or text, left to the engine
    Unknown,  // nothing tells: asked before the files go to the page
};

// Where a drag comes from, by the types it offers (X11 targets, Wayland
// MIME types). Web engines mark what a page drags with types no file
// manager offers (text/html beside a link, _NETSCAPE_URL, their own
// containers for a page's data), and a page cannot drag a type of a file
// manager's own: those go into the engine's container. So a web sign wins
// over a file manager's, and a drag with neither (a bare text/uri-list) is
// unknown.
[[nodiscard]] DropSource dropSource(const std::vector<std::string>& offered);

// "Vložit do stránky soubor „name“?" for one file, the count for several;
// "Vložit" agrees, the default refuses.
[[nodiscard]] DialogOptions dropFilesQuestion(const std::vector<std::string>& names);

}  // namespace shell
