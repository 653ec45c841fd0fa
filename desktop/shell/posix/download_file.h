#pragma once

// Where a download is written while it runs and how it is published, so that
// no file in the download folder is ever replaced or deleted, and nothing
// outside it written, unless we made it.
//
// The web view takes a path, writes through it and, when something goes
// wrong, deletes through it. Other users may be able to write to the download
// folder (a group folder, a share without the sticky bit) and so rename any
// folder in it and put a link in its place. The web view therefore writes into
// a private folder of ours under a private root (in the user's cache folder),
// never inside the download folder. The finished file goes into the download
// folder through descriptors held from the start: renamed when both are on one
// file system, else copied; either way without replacing anything. Every step
// of ours goes through those descriptors, so a folder that was swapped,
// replaced or removed meanwhile is never followed.

#include <cstdint>
#include <string>

#include "file_descriptor.h"
#include "shell.h"

namespace shell {

struct PartialDownload {
    std::string folder;    // the download folder
    std::string workRoot;  // the private root our work folders live in
    std::string workName;  // this download's own folder inside it
    std::string name;      // the safe name the file is published under
    FileDescriptor folderFd;
    FileDescriptor rootFd;
    FileDescriptor workFd;  // also holds the lock that marks the folder as in use
    std::uint64_t device = 0, inode = 0, owner = 0;

    // Where the web view writes; it takes a path, not a descriptor.
    std::string path() const { return workRoot + "/" + workName + "/" + name; }

    // Whether the work folder is still where we made it, as we made it.
    bool inPlace() const;
};

struct PartialDownloadResult {
    PartialDownload partial;
    Error err;
};

// Claims a new work folder under `workRoot` (created when missing; it must be
// this user's alone) for a download called `name` (already made safe) that
// goes to `folder` (created when missing).
PartialDownloadResult beginDownloadFile(const std::string& folder, const std::string& workRoot,
                                        const std::string& name);

// A file or folder as the file system knows it, whatever its name.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
};

struct PublishedDownload {
    std::string name;  // the name the file got in the download folder
    Error err;
    FileIdentity file;    // what that name held once published
    FileIdentity folder;  // the download folder it went into
};

// Whether `path` still names the file (a regular file, the last part not
// followed through a link) or the folder (`isFolder`) known as `identity`:
// another user who may write to the download folder could have put
// something else in its place since.
bool stillTheSame(const std::string& path, const FileIdentity& identity, bool isFolder);

// Puts the finished file into the download folder under the first name of
// numberedName(name, 0), (name, 1), ... that is free at that moment, without
// ever replacing a file, and removes the work folder. May take a while when
// it has to copy: safe to call on another thread.
PublishedDownload publishDownloadFile(const PartialDownload& partial);

// Removes what the web view left in the work folder, and the folder itself
// while it is still in its place.
void discardDownloadFile(const PartialDownload& partial);

// Removes work folders under `workRoot` that no running download holds (left
// by a run that was killed). Leaves everything else alone.
void removeLeftoverDownloadFolders(const std::string& workRoot);

}  // namespace shell
