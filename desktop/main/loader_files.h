#pragma once

#include "asset_service.h"

namespace brikolt {

// The embedded loader page, "loader/index.html", with "loader" as the
// origin's root. Generated at build time with the default server filled in.
extern const shell::FileSet loaderFiles;

}  // namespace brikolt
