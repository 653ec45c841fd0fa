#pragma once

// Changing this process's environment from tests, on either platform; on
// Windows through the system's UTF-16 interface, which the program reads.

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace brikolt::test {

// The variables that name the configuration directory, the first of them
// naming it directly: XDG_CONFIG_HOME and HOME, or AppData on Windows.
extern const std::vector<std::string> configDirVariables;

std::optional<std::string> environmentEntry(const std::string& name);
// nullopt removes the variable.
void setEnvironment(const std::string& name, const std::optional<std::string>& value);

// Remembers the named variables and puts them back when it goes.
class SavedEnvironment {
public:
    explicit SavedEnvironment(const std::vector<std::string>& names) {
        for (const std::string& name : names) saved_.emplace_back(name, environmentEntry(name));
    }
    ~SavedEnvironment() {
        for (const auto& [name, value] : saved_) setEnvironment(name, value);
    }
    SavedEnvironment(const SavedEnvironment&) = delete;
    SavedEnvironment& operator=(const SavedEnvironment&) = delete;

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace brikolt::test
