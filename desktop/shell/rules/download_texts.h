#pragma once

// What the download bar says, in the same words on both backends.

#include <string>
#include <vector>

#include "shell.h"

namespace shell::texts {

// Why a download failed, as far as the user can do something about it.
enum class DownloadFailure {
    Interrupted,  // the server or the network broke off the transfer
    NotSaved,     // the file could not be written to or moved into the download folder
    Unknown,
};

// The downloads that run, the one the bar shows first: "Stahuje se: a.csv",
// "Stahují se 2 soubory: a.csv a 1 další". Empty for none.
[[nodiscard]] std::string runningDownloadsText(const std::vector<std::string>& names);
// Files finished since the bar was last dismissed, the one "Otevřít" opens
// first: "Staženo: a.csv", "Staženo: a.csv a 1 další soubor". Empty for none.
[[nodiscard]] std::string finishedDownloadsText(const std::vector<std::string>& names);
// A failed download, and why in one clause; `name` may be empty when the
// server had not named the file yet.
[[nodiscard]] std::string failedDownloadText(const std::string& name, DownloadFailure why);

// The bar's button that puts it out of sight: "Skrýt" while downloads run
// (they go on), "Zavřít" once all are done.
[[nodiscard]] const char* downloadBarCloseLabel(bool running);
// A failed download's button that starts it again.
inline constexpr const char* retryDownload = "Zkusit znovu";

// What the bar's open buttons open: the finished file, or the folder it is in.
enum class DownloadPlace { File, Folder };
// The file or folder named `name` is not what the download left there any
// more: "Soubor „a.csv“ se od stažení změnil, proto se neotevře."
[[nodiscard]] std::string changedSinceDownloadText(const std::string& name, DownloadPlace place);
// No application opened it: "Složku „Stažené“ nelze otevřít."
[[nodiscard]] std::string cannotOpenDownloadText(const std::string& name, DownloadPlace place);

// The user closes a window whose `count` downloads still run: the agreeing
// button closes it and cancels them; the default waits, and the window
// closes by itself once they have finished.
[[nodiscard]] DialogOptions closeWithDownloadsQuestion(std::size_t count);
inline constexpr const char* waitForDownloads = "Počkat";

}  // namespace shell::texts
