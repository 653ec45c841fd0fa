/*
 * Defines the version text and the user agent built from it.
 */
#include <string>

#include "build_settings.h"
#include "http_get.h"

namespace brikolt {

const std::string_view Version = BRIKOLT_VERSION_TEXT;

std::string userAgent() { return "Brikolt/" + std::string(Version); }

}  // namespace brikolt
