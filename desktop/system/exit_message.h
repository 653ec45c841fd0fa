#pragma once

#include <string_view>

namespace brikolt {

// Writes the one line a failed run leaves on standard error.
void writeExitMessage(std::string_view line);

}  // namespace brikolt
