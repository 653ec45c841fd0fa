#pragma once

// What "Otevřít" hands the application for a finished download: a path that
// names the very file that was checked, whatever happens to the download
// folder afterwards.

#include <string>

#include "download_file.h"
#include "file_descriptor.h"

namespace shell {

struct OpenableDownload {
    std::string path;      // what the application gets; empty with `changed` or `err`
    bool changed = false;  // the name no longer holds the published file
    Error err;
    // The folder of a name of our own, locked while held, so the sweep of
    // leftover work folders leaves it alone until the holder lets go.
    FileDescriptor hold;
};

// The published file at `path`, known as `identity`, is opened without
// following a link and checked. When no one but this user (and root) can
// change any folder on the way to it, its own path is handed out: no one else
// can put another file there. Otherwise the checked file gets a name of its
// own in a new folder under `workRoot` (a hard link, or a copy across file
// systems), and that name is handed out; the sweep of leftover work folders
// removes it once `hold` has gone.
OpenableDownload openableDownload(const std::string& path, const FileIdentity& identity, const std::string& workRoot);

}  // namespace shell
