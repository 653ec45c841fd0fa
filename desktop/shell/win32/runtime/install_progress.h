#pragma once

// The runtime's download and installation, run while a dialog shows its stage.

#include <functional>
#include <string>

#include "shell.h"

namespace shell::win32 {

enum class InstallStage { Downloading, Verifying, Installing };
using StageReport = std::function<void(InstallStage)>;
using InstallWork = std::function<Error(const StageReport& report)>;

// What the user reads while a stage runs.
std::string installStageText(InstallStage stage);
// Runs `work` on a thread of its own while a task dialog shows its stage;
// the dialog's loop keeps the program responsive. Its error, or one saying
// the user cancelled the wait.
[[nodiscard]] Error runWithProgress(const std::string& title, const InstallWork& work);

}  // namespace shell::win32
