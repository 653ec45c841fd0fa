/*
 * Checks how a drop is judged from the data types it offers, and what the user is asked before
 * files go into a page. dropSource sorts the list into a file manager, a web page or unknown; a
 * type that marks a browser outweighs one that marks a file manager. dropFilesQuestion builds the
 * dialog from the file names alone, so the two can be tested apart, without a real drag.
 */
#include "file_drop.h"

#include <gtest/gtest.h>

namespace shell {
namespace {

// What programs offer when they drag, as their drags show on X11 and Wayland.
TEST(FileDrop, TheOfferedTypesTellAFileManagerFromAWebPage) {
    // A uri-list by itself proves nothing, as files and links both come that way, so it stays
    // Unknown, also beside plain text. text/x-moz-url does not settle it either; the browser's
    // link has text/x-moz-url-data as well. The TEXT/HTML row holds that letter case is ignored,
    // and an empty offer is Unknown, not an error.
    const struct {
        const char* source;
        std::vector<std::string> offered;
        DropSource expected;
    } cases[] = {
        {"GNOME's file manager", {"x-special/gnome-icon-list", "text/uri-list", "UTF8_STRING"}, DropSource::Files},
        {"a file manager's copied files", {"x-special/gnome-copied-files", "text/uri-list"}, DropSource::Files},
        {"MATE's file manager", {"x-special/mate-icon-list", "text/uri-list"}, DropSource::Files},
        // Qt adds text/x-moz-url to every uri-list; the file manager's own type tells.
        {"a Qt file manager", {"text/uri-list", "application/x-kde4-urilist", "text/x-moz-url"}, DropSource::Files},
        {"the file portal", {"application/vnd.portal.filetransfer", "text/uri-list"}, DropSource::Files},
        {"a WebKit page", {"text/uri-list", "_NETSCAPE_URL", "text/plain"}, DropSource::WebPage},
        {"a WebKit page's own data",
         {"text/uri-list", "org.webkitgtk.WebKit.custom-pasteboard-data"},
         DropSource::WebPage},
        {"a browser's page, marked by its renderer",
         {"chromium/x-renderer-taint", "text/uri-list", "text/plain"},
         DropSource::WebPage},
        {"a browser's link", {"text/x-moz-url", "text/x-moz-url-data", "text/uri-list"}, DropSource::WebPage},
        {"another browser page's own data",
         {"application/x-moz-custom-clipdata", "text/uri-list"},
         DropSource::WebPage},
        {"a link with its markup", {"text/uri-list", "TEXT/HTML"}, DropSource::WebPage},
        // A page cannot make its drag a file manager's: the browser's own types come along.
        {"a page dressed as a file manager",
         {"x-special/gnome-copied-files", "text/uri-list", "chromium/x-web-custom-data"},
         DropSource::WebPage},
        {"a bare uri-list", {"text/uri-list"}, DropSource::Unknown},
        {"a uri-list with text", {"text/uri-list", "text/plain;charset=utf-8", "UTF8_STRING"}, DropSource::Unknown},
        {"a Qt program's uri-list", {"text/uri-list", "text/x-moz-url"}, DropSource::Unknown},
        {"nothing", {}, DropSource::Unknown},
    };
    // The source is just a label for a failed row; dropSource sees the types and nothing else.
    for (const auto& c : cases) EXPECT_EQ(dropSource(c.offered), c.expected) << c.source;
}

// One name goes into the title and is not repeated in the message. Several are counted in the
// title, with the noun in the right form (2 soubory, 5 souborů), and listed one to a line, then a
// blank line and the closing sentence. That sentence changes from "jeho" to "jejich" with the
// number.
TEST(FileDrop, TheQuestionNamesOneFileAndCountsSeveral) {
    const struct {
        std::vector<std::string> names;
        const char* title;
        const char* message;
    } cases[] = {
        {{"Faktura č. 12.pdf"}, "Vložit do stránky soubor „Faktura č. 12.pdf“?", "Stránka dostane jeho obsah."},
        {{"a.txt", "b.txt"}, "Vložit do stránky 2 soubory?", "a.txt\nb.txt\n\nStránka dostane jejich obsah."},
        {{"1", "2", "3", "4", "5"}, "Vložit do stránky 5 souborů?", "1\n2\n3\n4\n5\n\nStránka dostane jejich obsah."},
    };
    for (const auto& c : cases) {
        const DialogOptions question = dropFilesQuestion(c.names);
        EXPECT_EQ(question.title, c.title);
        EXPECT_EQ(question.message, c.message);
        EXPECT_EQ(question.kind, DialogKind::Question);
        // The agreeing button first, as every question of ours; refusing is the default.
        EXPECT_EQ(question.buttons, (std::vector<std::string>{"Vložit", "Zrušit"}));
        // Both roles fall to the refusing button, so neither taking the default nor dismissing the
        // dialog hands the files' contents to the page.
        EXPECT_EQ(question.defaultButton, "Zrušit");
        EXPECT_EQ(question.cancelButton, "Zrušit");
    }
}

}  // namespace
}  // namespace shell
