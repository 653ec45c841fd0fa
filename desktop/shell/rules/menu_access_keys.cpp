/*
 * Gives each menu label the first of its letters that no earlier label took, and writes the
 * toolkit's mark before it.
 */
#include "menu_access_keys.h"

namespace shell {
namespace {

bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::vector<std::optional<std::size_t>> menuAccessKeys(const std::vector<std::string>& labels) {
    std::string taken;
    std::vector<std::optional<std::size_t>> keys;
    for (const std::string& label : labels) {
        std::optional<std::size_t> key;
        for (std::size_t i = 0; i < label.size() && !key; ++i) {
            // Case is ignored: once "Nastavení" holds n, "Nový" gets offset 1, its o.
            if (isAsciiLetter(label[i]) && taken.find(lower(label[i])) == std::string::npos) key = i;
        }
        if (key) taken += lower(label[*key]);
        keys.push_back(key);
    }
    return keys;
}

std::string markAccessKey(const std::string& label, std::optional<std::size_t> key, char mark) {
    std::string marked;
    for (std::size_t i = 0; i < label.size(); ++i) {
        // An empty key equals no index. With '_' and key 0, "a_b" becomes "_a__b".
        if (key == i) marked += mark;
        if (label[i] == mark) marked += mark;
        marked += label[i];
    }
    return marked;
}

}  // namespace shell
