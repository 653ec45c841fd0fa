/*
 * Builds the Czech sentences about running, finished and failed downloads, and the question asked
 * before a window closes on them. Lists of names are shortened to the first name and a count of
 * the rest, which others() words for both the running and the finished text. Counted words go
 * through czechPlural, whose three forms serve one, two to four, and five or more.
 */
#include "download_texts.h"

#include "shell_texts.h"

namespace shell::texts {
namespace {

// "a 1 další", "a 2 další", "a 5 dalších": the rest after the file named.
std::string others(std::size_t count) {
    // The macro is pasted onto the literal before it, so it has to expand to a string literal
    // itself.
    return " a" BRIKOLT_NBSP + std::to_string(count) + " " + czechPlural(count, "další", "další", "dalších");
}

}  // namespace

std::string runningDownloadsText(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    if (names.size() == 1) return "Stahuje se: " + names.front();
    // At least two names are left here, so the forms for one stay empty. Three names starting with
    // a.csv give "Stahují se 3 soubory: a.csv a 2 další".
    const std::size_t count = names.size();
    // Five and more take the verb in the singular: "Stahuje se 5 souborů".
    return std::string(czechPlural(count, "", "Stahují se ", "Stahuje se ")) + std::to_string(count) + " " +
           czechPlural(count, "", "soubory", "souborů") + ": " + names.front() + others(count - 1);
}

std::string finishedDownloadsText(const std::vector<std::string>& names) {
    if (names.empty()) return {};
    std::string text = "Staženo: " + names.front();
    if (names.size() > 1) {
        // The noun agrees with the rest, not with the total: five names end in "a 4 další
        // soubory", six in "a 5 dalších souborů".
        const std::size_t rest = names.size() - 1;
        text += others(rest) + " " + czechPlural(rest, "soubor", "soubory", "souborů");
    }
    return text;
}

std::string failedDownloadText(const std::string& name, DownloadFailure why) {
    // Left without a full stop, because each return below adds either a reason or the bare stop.
    std::string text = name.empty() ? "Stažení souboru se nezdařilo" : "Stažení souboru „" + name + "“ se nezdařilo";
    switch (why) {
        case DownloadFailure::Interrupted: return text + ": spojení se serverem se přerušilo.";
        case DownloadFailure::NotSaved: return text + ": soubor nelze uložit do složky se staženými soubory.";
        case DownloadFailure::Unknown: break;
    }
    return text + ".";
}

const char* downloadBarCloseLabel(bool running) { return running ? "Skrýt" : closeBar; }

// "Soubor" is masculine, "složka" feminine: the past tense follows, and the
// object of "nelze otevřít" takes the accusative ("složku").
std::string changedSinceDownloadText(const std::string& name, DownloadPlace place) {
    const bool file = place == DownloadPlace::File;
    return std::string(file ? "Soubor „" : "Složka „") + name + "“ se od stažení změnil" + (file ? "" : "a") +
           ", proto se neotevře.";
}

std::string cannotOpenDownloadText(const std::string& name, DownloadPlace place) {
    return std::string(place == DownloadPlace::File ? "Soubor „" : "Složku „") + name + "“ nelze otevřít.";
}

// "Probíhá stahování 1 souboru", "… 2 souborů": the genitive after "stahování".
DialogOptions closeWithDownloadsQuestion(std::size_t count) {
    // One constant fills the button, the default and the cancel choice, so the three labels cannot
    // drift apart.
    return {
        .kind = DialogKind::Question,
        .title =
            "Probíhá stahování " + std::to_string(count) + " " + czechPlural(count, "souboru", "souborů", "souborů"),
        .message = "Zavřením okna se stahování zruší a" BRIKOLT_NBSP
                   "soubory se neuloží. Když počkáte, okno se "
                   "zavře samo, až stahování skončí.",
        .buttons = {"Zavřít a" BRIKOLT_NBSP "zrušit stahování", waitForDownloads},
        .defaultButton = waitForDownloads,
        .cancelButton = waitForDownloads,
        .icon = {},
    };
}

}  // namespace shell::texts
