/*
 * Builds the HTML shown in place of a page that did not load and decides when such a load is tried
 * again. Each page is one string between the same head and tail, and an address goes in only
 * through escaped. unreachableCause turns a connection error into the blame that loadFailurePage
 * then puts into words. Both retry schedule functions read one table of delays, so the number for
 * a single attempt and the JSON list cannot drift apart. Nothing here keeps state between calls.
 */
#include "load_failure_page.h"

#include <iterator>

#include "web_rules.h"

namespace shell {
namespace {

// The loader page's own look (desktop/loader/index.html), without the spinner.
constexpr std::string_view pageHead = R"(<!DOCTYPE html>
<html lang="cs">
<head>
<meta charset="UTF-8">
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<title>Brikolt</title>
<style>
html, body { margin: 0; height: 100%; background: #fbfcfe; color: #141d33; font-family: -apple-system, "Segoe UI", system-ui, sans-serif; }
.box { box-sizing: border-box; height: 100%; display: flex; flex-direction: column; align-items: center; justify-content: center; gap: 14px; text-align: center; padding: 24px; }
.logo { width: 72px; }
h1 { font-size: 22px; margin: 0; }
p { color: #4b5568; margin: 0; max-width: 420px; line-height: 1.5; overflow-wrap: anywhere; }
a.button { display: inline-block; margin-top: 8px; border: 0; border-radius: 10px; padding: 11px 22px; font-size: 15px; font-weight: 600; background: linear-gradient(135deg, #ff6b0b, #ff8f2b); color: #fff; cursor: pointer; text-decoration: none; }
</style>
</head>
<body>
<div class="box">
<svg class="logo" viewBox="0 0 54 34" width="72" aria-hidden="true"><path d="M4 24C6 18 8 15 11 15S17 30 20 30S28 4 32 4S39 21 42 21S48 17 50 14" fill="none" stroke="#ff6b0b" stroke-width="7" stroke-linecap="round" stroke-linejoin="round"/></svg>
<h1>Brikolt</h1>
)";

// Seconds before each automatic retry; the last repeats for ever.
constexpr int retryDelays[] = {5, 10, 30, 60};

// Closes the box div, body and html that pageHead leaves open, so the two belong together as a
// pair.
constexpr std::string_view pageTail = "</div>\n</body>\n</html>\n";

// Text and attribute values alike; the address comes from the network.
std::string escaped(std::string_view text) {
    // Works byte by byte, which leaves UTF-8 intact, as no byte of a multibyte character equals an
    // ASCII one. Both kinds of quote are replaced so that a value cannot end the attribute it
    // stands in. The ampersands added here are not escaped again, since the loop reads only the
    // input.
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

}  // namespace

bool showsLoadFailurePage(std::string_view uri) {
    const std::string scheme = uriScheme(uri);
    // An http or https address without an origin gets no page, as the notice would have no server
    // to name.
    return (scheme == "http" || scheme == "https") && !uriOrigin(uri).empty();
}

UnreachableCause unreachableCause(ConnectionError error, bool networkAvailable) {
    // A network that is down outranks the error: Refused with networkAvailable false still blames
    // the connection.
    if (!networkAvailable) return UnreachableCause::Connection;
    switch (error) {
        case ConnectionError::Refused:
        case ConnectionError::Reset:
        case ConnectionError::TimedOut: return UnreachableCause::Service;
        case ConnectionError::NameNotResolved:
        case ConnectionError::NoRoute:
        case ConnectionError::Other: break;
    }
    return UnreachableCause::Connection;
}

std::string loadFailurePage(LoadFailure failure, std::string_view uri, std::string_view backUri,
                            UnreachableCause cause) {
    // The notice names only the origin, while the retry link below carries the full address, so a
    // retry asks for the same page.
    const std::string server = escaped(uriOrigin(uri));
    std::string page(pageHead);
    if (failure == LoadFailure::Unreachable) {
        if (cause == UnreachableCause::Service) {
            page += "<p id=\"cause\" data-cause=\"service\">Server <b id=\"srv\">" + server +
                    "</b> teď neodpovídá. Zkuste to prosím za chvíli.</p>\n";
        } else {
            page += "<p id=\"cause\" data-cause=\"connection\">Nepodařilo se připojit k\u00A0serveru <b id=\"srv\">" +
                    server + "</b>. Zkontrolujte připojení k\u00A0internetu.</p>\n";
        }
        page += "<a class=\"button\" id=\"retry\" role=\"button\" href=\"" + escaped(uri) + "\">Zkusit znovu</a>\n";
    } else {
        page += "<p>Připojení k\u00A0serveru <b id=\"srv\">" + server +
                "</b> není bezpečné: jeho totožnost se nepodařilo ověřit. Stránku proto nelze zobrazit.</p>\n";
        page += "<p>Obraťte se na správce sítě.</p>\n";
        // `backUri` counts only in this branch, and `cause` only in the other. An empty `backUri`
        // leaves the notice without a link.
        if (!backUri.empty())
            page += "<a class=\"button\" id=\"back\" role=\"button\" href=\"" + escaped(backUri) + "\">Zpět</a>\n";
    }
    page += pageTail;
    return page;
}

// `body` goes in as it is, so a caller must escape the values it puts there, as crashedAgainPage
// does with its address.
std::string loaderLookPage(std::string_view body) {
    std::string page(pageHead);
    page += body;
    page += pageTail;
    return page;
}

// The script stands after the link because it runs as soon as it is parsed, when the element it
// focuses has to exist.
std::string crashedAgainPage(std::string_view uri) {
    return loaderLookPage(
        "<p>Stránka znovu přestala fungovat.</p>\n"
        "<a class=\"button\" id=\"reload\" role=\"button\" href=\"" +
        escaped(uri) +
        "\">Načíst znovu</a>\n"
        "<script>document.getElementById(\"reload\").focus();</script>\n");
}

int retryDelaySeconds(int attempt) {
    if (attempt < 0) return retryDelays[0];
    // The last index is 3, so attempt 1 waits 10 seconds and attempt 7 is held at 60. A new table
    // entry needs no change here.
    const int last = static_cast<int>(std::size(retryDelays)) - 1;
    return retryDelays[attempt < last ? attempt : last];
}

std::string retryDelaysJson() {
    std::string json = "[";
    for (const int delay : retryDelays) {
        // Before the first number the text is just the opening bracket, of size 1, so the comma
        // comes only from the second number on.
        if (json.size() > 1) json += ",";
        json += std::to_string(delay);
    }
    return json + "]";
}

bool retriesByItself(LoadFailure failure, bool submission) {
    return failure == LoadFailure::Unreachable && !submission;
}

// The default and the cancel button are named by their text, so a reworded button has to change in
// `buttons` as well.
DialogOptions resubmitQuestion() {
    return {
        .kind = DialogKind::Question,
        .title = "Odeslat formulář znovu?",
        .message =
            "Stránka se načítala po odeslání formuláře. Jeho opětovné odeslání může znovu provést to, "
            "co formulář dělá, například objednávku nebo platbu.",
        .buttons = {"Odeslat", "Zrušit"},
        .defaultButton = "Zrušit",
        .cancelButton = "Zrušit",
        .icon = {},
    };
}

}  // namespace shell
