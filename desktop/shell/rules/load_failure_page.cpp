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

constexpr std::string_view pageTail = "</div>\n</body>\n</html>\n";

// Text and attribute values alike; the address comes from the network.
std::string escaped(std::string_view text) {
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
    return (scheme == "http" || scheme == "https") && !uriOrigin(uri).empty();
}

std::string loadFailurePage(LoadFailure failure, std::string_view uri, std::string_view backUri) {
    const std::string server = escaped(uriOrigin(uri));
    std::string page(pageHead);
    if (failure == LoadFailure::Unreachable) {
        page += "<p>Nepodařilo se připojit k\u00A0serveru <b id=\"srv\">" + server +
                "</b>. Zkontrolujte připojení k\u00A0internetu.</p>\n";
        page += "<a class=\"button\" id=\"retry\" role=\"button\" href=\"" + escaped(uri) + "\">Zkusit znovu</a>\n";
    } else {
        page += "<p>Připojení k\u00A0serveru <b id=\"srv\">" + server +
                "</b> není bezpečné: jeho totožnost se nepodařilo ověřit. Stránku proto nelze zobrazit.</p>\n";
        page += "<p>Obraťte se na správce sítě.</p>\n";
        if (!backUri.empty())
            page += "<a class=\"button\" id=\"back\" role=\"button\" href=\"" + escaped(backUri) + "\">Zpět</a>\n";
    }
    page += pageTail;
    return page;
}

std::string loaderLookPage(std::string_view body) {
    std::string page(pageHead);
    page += body;
    page += pageTail;
    return page;
}

std::string crashedAgainPage(std::string_view uri) {
    return loaderLookPage(
        "<p>Stránka znovu přestala fungovat.</p>\n"
        "<a class=\"button\" id=\"reload\" role=\"button\" href=\"" +
        escaped(uri) +
        "\">Načíst znovu</a>\n"
        "<script>document.getElementById(\"reload\").focus();</script>\n");
}

int retryDelaySeconds(int attempt) {
    constexpr int delays[] = {5, 10, 30};
    if (attempt < 0) return delays[0];
    return attempt < static_cast<int>(std::size(delays)) ? delays[attempt] : 60;
}

}  // namespace shell
