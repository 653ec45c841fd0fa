#pragma once

// A run's own folder in the temporary folder, for a copy that keeps nothing
// in the profile: held by its process for the process's life, so a later
// start can tell a store left behind from one in use.

#include <filesystem>
#include <string>

#include "file_descriptor.h"

namespace shell {

// What a store's folder is called: the prefix and six characters of mkdtemp.
inline constexpr const char* temporaryStorePattern = "brikolt-XXXXXX";

class TemporaryStore {
public:
    // Makes a new store under `base`, mode 0700, with an owner file that
    // names this process and is locked (flock, not inherited by child
    // processes) until this object ends or remove() runs. Empty on failure,
    // with `err` saying why.
    static TemporaryStore make(const std::filesystem::path& base, std::string& err);

    TemporaryStore() = default;
    TemporaryStore(TemporaryStore&&) noexcept = default;
    TemporaryStore& operator=(TemporaryStore&&) noexcept = default;
    // Leaves the folder: a process that ends without remove() is swept later.
    ~TemporaryStore() = default;

    const std::filesystem::path& path() const { return path_; }
    bool empty() const { return path_.empty(); }
    // Removes the folder and what is in it; links inside are removed, never followed.
    void remove();

private:
    std::filesystem::path path_;
    FileDescriptor lock_;
};

// Removes the stores under `base` that no process holds: folders of this
// user named as ours whose owner file is there and unlocked. A store of a live process is never
// touched. Returns how many were removed.
int sweepTemporaryStores(const std::filesystem::path& base);

}  // namespace shell
