/*
 * Works out how a question is presented, as plain data with no toolkit calls: button positions,
 * the line naming the page it opens, and the split of a long message. The three public functions
 * share no state and can be called in any order.
 */
#include "question_layout.h"

#include <algorithm>

#include "shell_texts.h"
#include "web_rules.h"

namespace shell::questions {

std::vector<std::size_t> buttonOrder(const DialogOptions& question) {
    std::vector<std::size_t> order;
    std::size_t defaultAt = question.buttons.size();
    for (std::size_t i = 0; i < question.buttons.size(); ++i) {
        // Only the first label equal to the default moves; a repeated one keeps its place. Buttons
        // "A", "B", "C" with default "A" give 1, 2, 0, and without a match the listed order stays.
        if (defaultAt == question.buttons.size() && question.buttons[i] == question.defaultButton) {
            defaultAt = i;
        } else {
            order.push_back(i);
        }
    }
    if (defaultAt != question.buttons.size()) order.push_back(defaultAt);
    return order;
}

std::string opensPageLine(const DialogOptions& question) {
    if (question.opensPage.empty()) return {};
    const std::string origin = uriOrigin(question.opensPage);
    const std::size_t host = origin.find("://");
    return "Otevře se stránka: " +
           (host == std::string::npos ? texts::shownAddress(question.opensPage) : origin.substr(host + 3));
}

namespace {

// Where a UTF-8 text may be cut without splitting a character: not before a continuation byte.
std::size_t characterStart(const std::string& text, std::size_t at) {
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    return at;
}

}  // namespace

MessageCut cutMessage(const std::string& message) {
    std::size_t lines = 0;
    std::size_t lineStart = 0;
    std::size_t width = 0;  // characters of the current line
    for (std::size_t at = 0; at < message.size(); ++at) {
        const auto byte = static_cast<unsigned char>(message[at]);
        if (byte == '\n') {
            if (++lines == shownLines) {
                return at + 1 == message.size() ? MessageCut{message, {}}
                                                : MessageCut{message.substr(0, at + 1), message.substr(at + 1)};
            }
            lineStart = at + 1;
            width = 0;
            continue;
        }
        // Continuation bytes take no width, so "ě" counts once though it has two bytes.
        if ((byte & 0xC0) == 0x80) continue;
        if (++width <= lineWidth) continue;
        // The line wraps here: at its last space when it has one.
        const std::size_t space = message.rfind(' ', at);
        // The search includes the overflowing 81st character, so a space there stays on the line
        // it ends. Either branch lands beyond lineStart, which keeps the loop moving forward.
        const std::size_t wrap =
            space != std::string::npos && space > lineStart ? space + 1 : characterStart(message, at);
        if (++lines == shownLines) return {message.substr(0, wrap), message.substr(wrap)};
        lineStart = wrap;
        width = 0;
        // Steps back so that the loop's increment lands on wrap and the word carried over counts
        // towards the new line.
        at = wrap - 1;
    }
    return {message, {}};
}

}  // namespace shell::questions
