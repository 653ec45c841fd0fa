/*
 * Composes the Czech notices and the questions' DialogOptions from values the caller passes in; no
 * state is kept. Each question repeats its default and cancel labels letter for letter from its
 * button list, since buttonOrder finds the default by comparing text. Link addresses and page
 * titles are shortened before they go into a sentence, while a script dialog's message goes in
 * whole.
 */
#include "shell_texts.h"

namespace shell::texts {

std::string shownAddress(const std::string& uri) {
    // Counted in bytes, not characters, and the ellipsis comes on top. When a two-byte character
    // fills bytes 199 and 200, the cut moves back to 199 and drops it whole.
    constexpr std::size_t longest = 200;
    if (uri.size() <= longest) return uri;
    // Cut on a character boundary of the UTF-8 text.
    std::size_t end = longest;
    while (end > 0 && (static_cast<unsigned char>(uri[end]) & 0xC0) == 0x80) --end;
    return uri.substr(0, end) + "…";
}

std::string noHandlerNotice(const std::string& uri) {
    return "Odkaz „" + shownAddress(uri) +
           "“ nelze otevřít: v" BRIKOLT_NBSP "počítači není aplikace, která by ho otevřela.";
}

std::string foreignSiteNotice(const ForeignSite& site) {
    // Comes first: for an unknown site neither host nor insecure is read.
    if (site.unknown) return "Stránka neznámého původu";
    std::string text = std::string(foreignSiteBarName) + ": " + site.host;
    if (site.insecure) text += " – připojení není zabezpečené";
    return text;
}

DialogOptions openLinkQuestion(const std::string& uri, const std::string& application) {
    return {
        .kind = DialogKind::Question,
        .title = "Otevřít odkaz „" + shownAddress(uri) + "“ v" BRIKOLT_NBSP "aplikaci " + application + "?",
        .message = "Aplikace dostane celou adresu odkazu.",
        .buttons = {"Otevřít", "Zrušit"},
        .defaultButton = "Zrušit",
        .cancelButton = "Zrušit",
        .icon = {},
    };
}

DialogOptions multipleDownloadsQuestion(const std::string& site) {
    return {
        .kind = DialogKind::Question,
        .title = "Stáhnout více souborů?",
        .message = "Stránka serveru " + shownAddress(site) +
                   " sama od sebe stahuje více souborů.\nPovolit jí stáhnout další soubory?",
        .buttons = {allowDownloads, "Zakázat"},
        .defaultButton = "Zakázat",
        .cancelButton = "Zakázat",
        .icon = {},
    };
}

namespace {

// A page's title as a question names it: long ones cut short.
std::string shownTitle(const std::string& title) {
    // Bytes again, so a title full of accented Czech letters is cut at fewer than 80 characters.
    constexpr std::size_t longest = 80;
    if (title.size() <= longest) return title;
    std::size_t end = longest;
    while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80) --end;
    return title.substr(0, end) + "…";
}

}  // namespace

DialogOptions leavePageQuestion(const std::string& pageTitle, bool popup) {
    // Grows into a phrase such as: na stránce „Košík“ ve vedlejším okně. With neither title nor
    // pop-up it goes unused, as the plain sentence has another word order.
    std::string page = "na stránce";
    if (!pageTitle.empty()) page += " „" + shownTitle(pageTitle) + "“";
    if (popup) page += " ve" BRIKOLT_NBSP "vedlejším okně";
    return {
        .kind = DialogKind::Question,
        .title = "Odejít ze stránky?",
        .message = pageTitle.empty() && !popup ? "Změny, které jste na stránce provedli, nemusí být uloženy."
                                               : "Změny, které jste provedli " + page + ", nemusí být uloženy.",
        .buttons = {leavePage, "Zůstat"},
        .defaultButton = "Zůstat",
        .cancelButton = "Zůstat",
        .icon = {},
    };
}

DialogOptions pageNotRespondingQuestion() {
    return {
        .kind = DialogKind::Warning,
        .title = "Stránka neodpovídá. Zavřít okno i" BRIKOLT_NBSP "tak?",
        .message = "Zavřením okna se mohou ztratit neuložené změny na stránce.",
        .buttons = {closeAnyway, "Počkat"},
        .defaultButton = "Počkat",
        .cancelButton = "Počkat",
        .icon = {},
    };
}

std::string scriptDialogTitle(const std::string& host) {
    // decideScriptDialog leaves the host empty for a frame without an origin, such as "null".
    return host.empty() ? std::string("Neznámý web říká") : "Stránka " + host + " říká";
}

DialogOptions scriptDialog(ScriptDialogKind kind, const std::string& host, const std::string& message) {
    // An alert has a single button, so cancelButton has to name that one too. Confirm and prompt
    // get identical options.
    const bool alert = kind == ScriptDialogKind::Alert;
    return {
        .kind = DialogKind::Question,
        .title = scriptDialogTitle(host),
        .message = message,
        .buttons = alert ? std::vector<std::string>{scriptDialogAgree}
                         : std::vector<std::string>{scriptDialogAgree, scriptDialogCancel},
        .defaultButton = scriptDialogAgree,
        .cancelButton = alert ? scriptDialogAgree : scriptDialogCancel,
        .icon = {},
    };
}

const char* czechPlural(std::size_t count, const char* one, const char* few, const char* many) {
    // Larger numbers ending in 2 to 4 still take the last form: 1 soubor, 3 soubory, 22 souborů.
    // The result is one of the pointers passed in, so it lives only as long as the caller's text.
    if (count == 1) return one;
    if (count >= 2 && count <= 4) return few;
    return many;
}

}  // namespace shell::texts
