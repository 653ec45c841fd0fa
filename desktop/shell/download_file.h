#pragma once

// Where a download is written while it runs and how it is published, so that
// no file in the download folder is ever replaced or deleted unless we made
// it. The web view writes into a private folder of ours inside the download
// folder (same file system, so publishing is a rename); whatever the web view
// creates or deletes there on its own touches only our files.

#include <string>

#include "shell.h"

namespace shell {

struct PartialDownload {
    std::string folder;      // the download folder
    std::string workFolder;  // our private folder inside it
    std::string name;        // the safe name the file is published under

    std::string path() const { return workFolder + "/" + name; }
};

struct PartialDownloadResult {
    PartialDownload partial;
    Error err;
};

// Claims a new private folder in `folder` for a download called `name`
// (already made safe); the folder is created when missing.
PartialDownloadResult beginDownloadFile(const std::string& folder, const std::string& name);

struct PublishedDownload {
    std::string name;  // the name the file got in the download folder
    Error err;
};

// Moves the finished file into the download folder under the first name of
// numberedName(name, 0), (name, 1), ... that is free at that moment, without
// ever replacing a file, and removes the private folder.
PublishedDownload publishDownloadFile(const PartialDownload& partial);

// Removes the private folder and what the web view left in it.
void discardDownloadFile(const PartialDownload& partial);

}  // namespace shell
