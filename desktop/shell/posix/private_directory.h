#pragma once

#include <filesystem>
#include <string>

namespace shell {

// Makes `dir` exist, reachable by its owner only: created with mode 0700, or
// set to 0700 when it already exists with other rights. Missing parents are
// created with the usual modes. A folder owned by someone else is left alone
// and reported. Returns an error text, empty when none.
std::string ensurePrivateDirectory(const std::filesystem::path& dir);

}  // namespace shell
