#pragma once

// Names for downloaded files: what a server suggests becomes a plain file
// name that stays inside the download folder, and a taken name gets a number.
// Pure functions, shared by every backend.

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace shell {

// What a download is called when nothing usable is left of the server's name.
inline constexpr std::string_view fallbackDownloadName = "stazeny-soubor";

// Longest name in bytes; room is left for a number and the file system's
// 255-byte limit.
inline constexpr std::size_t maxDownloadNameBytes = 200;

// A single file name made from `suggested`: only the part after the last
// '/' or '\', without control and direction-override characters or invalid
// UTF-8, with characters that other systems reserve replaced by '_', without
// leading dots and spaces or trailing dots and spaces, cut to
// maxDownloadNameBytes on a character boundary (keeping a short extension);
// fallbackDownloadName when nothing is left.
[[nodiscard]] std::string safeDownloadName(std::string_view suggested);

// The n-th candidate for a name: n == 0 is the name itself, then
// "export (1).csv", "export (2).csv"; the number goes before the last
// extension, or at the end when there is none.
[[nodiscard]] std::string numberedName(std::string_view name, unsigned n);

// The highest number freeName tries before it gives up.
inline constexpr unsigned maxNameNumber = 9999;

// The first of numberedName(wanted, 0), (wanted, 1), ... up to maxNameNumber
// that `taken` says is free; `wanted` itself when all are taken. For a
// backend whose engine writes the file itself once told its name: the name
// may be taken again by the time it does, which only a file made by
// descriptor (posix/download_file.h) rules out.
[[nodiscard]] std::string freeName(std::string_view wanted, const std::function<bool(const std::string& name)>& taken);

// The names given to downloads still under way, whose files the engine may
// not have made yet: a name held here counts as taken, so two downloads of
// the same name at once get two names. Held from the name's choice until its
// download ends.
class NamesInUse {
public:
    [[nodiscard]] bool holds(const std::string& name) const { return names_.contains(name); }
    void hold(std::string name) { names_.insert(std::move(name)); }
    void release(const std::string& name) { names_.erase(name); }

private:
    std::set<std::string> names_;
};

}  // namespace shell
