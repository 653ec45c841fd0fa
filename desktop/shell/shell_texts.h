#pragma once

// Texts both backends show in the window, so the two say the same.

#include <string>

#include "foreign_site.h"
#include "shell.h"

namespace shell::texts {

inline constexpr const char* pageCrashedAgain = "Stránka se opakovaně neočekávaně ukončila.";
inline constexpr const char* reloadPage = "Načíst znovu";
inline constexpr const char* pageNotResponding =
    "Stránka neodpovídá. Můžete počkat, nebo ji načíst znovu (neuložené změny se ztratí).";
inline constexpr const char* openLink = "Otevřít";
inline constexpr const char* leavePage = "Odejít";
inline constexpr const char* closeAnyway = "Zavřít";
inline constexpr const char* allowDownloads = "Povolit";
inline constexpr const char* openInBrowser = "Otevřít v prohlížeči";
inline constexpr const char* backToService = "Zpět do služby";

// The page objects to being left (beforeunload); "Odejít" lets it go, the
// default keeps the page.
DialogOptions leavePageQuestion();
// The page has not answered whether it may be left: "Zavřít" closes the
// window without it, the default waits for it.
DialogOptions pageNotRespondingQuestion();

// An address as a notice or question shows it: long ones cut short.
std::string shownAddress(const std::string& uri);
// No application on the computer takes the link.
std::string noHandlerNotice(const std::string& uri);
// The bar above a page outside the service: its host, and whether the
// connection is not secure.
std::string foreignSiteNotice(const ForeignSite& site);
// Whether a page may hand `uri` to `application`; "Otevřít" agrees.
DialogOptions openLinkQuestion(const std::string& uri, const std::string& application);
// A page of `site` starts another download by itself; "Povolit" lets it and
// the page's further ones go, the default refuses.
DialogOptions multipleDownloadsQuestion(const std::string& site);

}  // namespace shell::texts
