#pragma once

// Texts both backends show in the window, so the two say the same.

#include <string>

#include "foreign_site.h"
#include "script_dialog.h"
#include "shell.h"

namespace shell::texts {

// A non-breaking space: a one-letter preposition or conjunction never ends a line.
#define BRIKOLT_NBSP "\u00A0"

inline constexpr const char* pageCrashedAgain = "Stránka znovu přestala fungovat.";
inline constexpr const char* pageReloadedAfterCrash =
    "Stránka přestala fungovat, a" BRIKOLT_NBSP "proto byla znovu načtena. Neuložené změny se mohly ztratit.";
inline constexpr const char* goBack = "Zpět";
inline constexpr const char* reloadPage = "Načíst znovu";
inline constexpr const char* pageNotResponding =
    "Stránka neodpovídá. Můžete počkat, nebo ji načíst znovu (neuložené změny se ztratí).";
inline constexpr const char* openLink = "Otevřít";
inline constexpr const char* leavePage = "Odejít";
inline constexpr const char* closeAnyway = "Zavřít";
// A bar's own button that puts it out of sight.
inline constexpr const char* closeBar = "Zavřít";
// What a screen reader calls a bar's "×", and the bars themselves.
inline constexpr const char* closeBarButtonName = "Zavřít lištu";
inline constexpr const char* noticeBarName = "Oznámení";
inline constexpr const char* foreignSiteBarName = "Jiný web";
inline constexpr const char* downloadBarName = "Stahování";
inline constexpr const char* downloadProgressName = "Průběh stahování";
inline constexpr const char* allowDownloads = "Povolit";
inline constexpr const char* openInBrowser = "Otevřít v" BRIKOLT_NBSP "prohlížeči";
inline constexpr const char* backToService = "Zpět do služby";
// Why the program holds the desktop session's end (logout, shutdown,
// restart), as the desktop lists it with the programs that hold it.
inline constexpr const char* sessionEndHeld = "Brikolt: v" BRIKOLT_NBSP "okně je rozepsaná práce.";
// The web engine was updated while the window runs (security fixes among
// them); the running window keeps the old one until the program starts again.
inline constexpr const char* engineUpdateReady = "Je připravena aktualizace webového jádra s" BRIKOLT_NBSP
                                                 "opravami zabezpečení. Použije se při příštím spuštění "
                                                 "Brikoltu.";
// The web view's profile is held by Brikolt in another logon session of the
// same user (another remote desktop, a second sign-in): one session at a time.
inline constexpr const char* profileInAnotherSession =
    "Brikolt už běží v" BRIKOLT_NBSP "jiné relaci Windows tohoto uživatele (například v" BRIKOLT_NBSP
    "jiném vzdáleném připojení). Ukončete ho tam a" BRIKOLT_NBSP "spusťte ho znovu.";
// A question's long message shows its first lines; these unfold the rest and fold it again.
inline constexpr const char* showWholeMessage = "Zobrazit celý text";
inline constexpr const char* showLessMessage = "Zobrazit méně";
// The file dialog of a page's file input, for one file or several.
inline constexpr const char* chooseFileTitle = "Vyberte soubor";
inline constexpr const char* chooseFilesTitle = "Vyberte soubory";

// Questions put their question in the title and its details in the
// message: GTK shows the title as the box's bold primary text, Windows as
// the task dialog's main instruction. Information boxes (DialogKind::Info) only say their
// message.

// The page objects to being left (beforeunload); "Odejít" lets it go, the
// default keeps the page. The details name the page by `pageTitle` (none
// when empty) and say when it is in a pop-up (`popup`), not the main window.
[[nodiscard]] DialogOptions leavePageQuestion(const std::string& pageTitle = {}, bool popup = false);
// The page has not answered whether it may be left: "Zavřít" closes the
// window without it, the default waits for it.
[[nodiscard]] DialogOptions pageNotRespondingQuestion();

// An address as a notice or question shows it: long ones cut short.
[[nodiscard]] std::string shownAddress(const std::string& uri);
// No application on the computer takes the link.
[[nodiscard]] std::string noHandlerNotice(const std::string& uri);
// The bar above a page outside the service: its host, and whether the
// connection is not secure.
[[nodiscard]] std::string foreignSiteNotice(const ForeignSite& site);
// Whether `uri` goes to `application`, as the user clicked it or the page
// asked; "Otevřít" agrees.
[[nodiscard]] DialogOptions openLinkQuestion(const std::string& uri, const std::string& application);
// A page of `site` starts another download by itself; "Povolit" lets it and
// the page's further ones go, the default refuses.
[[nodiscard]] DialogOptions multipleDownloadsQuestion(const std::string& site);

// A page's alert, confirm or prompt, as the site of `host` (empty: an
// unknown one) says it: the title names the site, the message is the page's.
// "OK" agrees; confirm and prompt have "Zrušit" too.
inline constexpr const char* scriptDialogAgree = "OK";
inline constexpr const char* scriptDialogCancel = "Zrušit";
[[nodiscard]] std::string scriptDialogTitle(const std::string& host);
[[nodiscard]] DialogOptions scriptDialog(ScriptDialogKind kind, const std::string& host, const std::string& message);

// The form of a Czech noun or adjective that goes with `count`: 1, 2–4, or
// 0 and 5 and more.
[[nodiscard]] const char* czechPlural(std::size_t count, const char* one, const char* few, const char* many);

}  // namespace shell::texts
