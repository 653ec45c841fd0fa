/*
 * Answers the page's request for a small script that carries the server address, and writes that
 * address as a string literal fit for script source. A request passes from the handler made by
 * serverScriptHandler to serveServerScript, which compares the path and fills the reply.
 * jsonString walks the text one decoded sequence at a time, so it chooses escapes by code point
 * while ordinary text is copied as its original bytes.
 */
#include "server_script.h"

#include "unicode_text.h"

namespace brikolt {
namespace {

void appendUnicodeEscape(std::string& out, char32_t codePoint) {
    static constexpr char hex[] = "0123456789abcdef";
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += hex[(codePoint >> shift) & 0xF];
}

void notFound(shell::ResponseWriter& response) {
    shell::Headers& headers = response.header();
    // A length set earlier for another body would not match the text written below.
    headers.remove("Content-Length");
    headers.set("Content-Type", "text/plain; charset=utf-8");
    headers.set("X-Content-Type-Options", "nosniff");
    response.writeHeader(404);
    response.write("404 page not found\n");
}

}  // namespace

std::string jsonString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Char ch = decodeUtf8(text, at);
        const std::string_view raw = text.substr(at, ch.length);
        at += ch.length;
        if (!ch.valid) {
            // Invalid input has length 1, so two bad bytes in a row give two replacement
            // characters.
            appendUnicodeEscape(out, 0xFFFD);
            continue;
        }
        switch (ch.codePoint) {
            case U'"': out += "\\\""; break;
            case U'\\': out += "\\\\"; break;
            case U'\b': out += "\\b"; break;
            case U'\t': out += "\\t"; break;
            case U'\n': out += "\\n"; break;
            case U'\f': out += "\\f"; break;
            case U'\r': out += "\\r"; break;
            // Escaped so the text can never close the script element or
            // end a line of the script it lands in.
            case U'<':
            case U'>':
            case U'&':
            case 0x2028:
            case 0x2029: appendUnicodeEscape(out, ch.codePoint); break;
            default:
                if (ch.codePoint < 0x20)
                    appendUnicodeEscape(out, ch.codePoint);
                else
                    out += raw;
        }
    }
    out += '"';
    return out;
}

void serveServerScript(const App& app, const shell::Request& request, shell::ResponseWriter& response) {
    if (request.path != "/server.js") {
        notFound(response);
        return;
    }
    shell::Headers& headers = response.header();
    headers.set("Content-Type", "application/javascript");
    headers.set("Cache-Control", "no-store");
    response.write("window.VE_VAZAZO=" + jsonString(app.server) + ";");
}

shell::RequestHandler serverScriptHandler(const App& app) {
    return [&app](const shell::Request& request, shell::ResponseWriter& response) {
        serveServerScript(app, request, response);
    };
}

}  // namespace brikolt
