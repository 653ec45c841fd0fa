/*
 * Writes the line's bytes to stderr unchanged and flushes them.
 */
#include <cstdio>

#include "exit_message.h"

namespace brikolt {

void writeExitMessage(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

}  // namespace brikolt
