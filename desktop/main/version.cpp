#include "build_settings.h"

namespace brikolt {

const std::string_view Version = BRIKOLT_VERSION_TEXT;

}  // namespace brikolt
