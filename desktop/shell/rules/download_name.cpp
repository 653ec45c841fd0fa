#include "download_name.h"

namespace shell {
namespace {

// Extensions longer than this are not worth keeping when a name is cut.
constexpr std::size_t maxKeptExtensionBytes = 16;

// Length of the valid UTF-8 sequence at `at` and its code point; 0 when the
// bytes there are not one (overlong, surrogate, truncated, out of range).
std::size_t utf8Sequence(std::string_view text, std::size_t at, char32_t& codePoint) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length;
    char32_t min;
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2, min = 0x80, codePoint = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3, min = 0x800, codePoint = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4, min = 0x10000, codePoint = lead & 0x07;
    } else {
        return 0;
    }
    if (at + length > text.size()) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
        codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
    }
    if (codePoint < min || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF)) return 0;
    return length;
}

// Control characters, and the invisible ones that reorder or hide text
// (a right-to-left override can make "gpj.exe" read as "exe.jpg").
bool isDropped(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) ||
           (c >= 0x2066 && c <= 0x2069) || c == 0x2028 || c == 0x2029 || c == 0xFEFF;
}

// Not allowed in file names on other systems; harmless to avoid here too.
bool isReserved(char32_t c) { return c == '<' || c == '>' || c == ':' || c == '"' || c == '|' || c == '?' || c == '*'; }

std::string_view trimDotsAndSpaces(std::string_view text) {
    const auto edge = [](char c) { return c == '.' || c == ' '; };
    while (!text.empty() && edge(text.front())) text.remove_prefix(1);
    while (!text.empty() && edge(text.back())) text.remove_suffix(1);
    return text;
}

// The last '.' that starts an extension, or npos.
std::size_t extensionStart(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    return dot == 0 ? std::string_view::npos : dot;
}

// Cuts valid UTF-8 to at most `bytes` without splitting a character.
std::string_view cutUtf8(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) return text;
    while (bytes > 0 && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    return text.substr(0, bytes);
}

}  // namespace

std::string safeDownloadName(std::string_view suggested) {
    if (const std::size_t slash = suggested.find_last_of("/\\"); slash != std::string_view::npos) {
        suggested.remove_prefix(slash + 1);
    }
    std::string clean;
    clean.reserve(suggested.size());
    for (std::size_t at = 0; at < suggested.size();) {
        char32_t c = 0;
        const std::size_t length = utf8Sequence(suggested, at, c);
        if (length == 0) {
            ++at;  // a byte that is no character is dropped like a control character
            continue;
        }
        if (isReserved(c)) {
            clean += '_';
        } else if (!isDropped(c)) {
            clean.append(suggested, at, length);
        }
        at += length;
    }

    std::string_view name = trimDotsAndSpaces(clean);
    std::string result(name);
    if (name.size() > maxDownloadNameBytes) {
        const std::size_t dot = extensionStart(name);
        const bool keepExtension = dot != std::string_view::npos && name.size() - dot <= maxKeptExtensionBytes;
        const std::string_view extension = keepExtension ? name.substr(dot) : std::string_view();
        const std::string_view stem = trimDotsAndSpaces(
            cutUtf8(name.substr(0, keepExtension ? dot : name.size()), maxDownloadNameBytes - extension.size()));
        result = std::string(stem) + std::string(extension);
        result = std::string(trimDotsAndSpaces(result));
    }
    if (result.empty()) return std::string(fallbackDownloadName);
    return result;
}

std::string numberedName(std::string_view name, unsigned n) {
    if (n == 0) return std::string(name);
    const std::string number = " (" + std::to_string(n) + ")";
    const std::size_t dot = extensionStart(name);
    if (dot == std::string_view::npos) return std::string(name) + number;
    return std::string(name.substr(0, dot)) + number + std::string(name.substr(dot));
}

std::string freeName(std::string_view wanted, const std::function<bool(const std::string& name)>& taken) {
    for (unsigned n = 0; n <= maxNameNumber; ++n) {
        std::string name = numberedName(wanted, n);
        if (!taken(name)) return name;
    }
    return std::string(wanted);
}

}  // namespace shell
