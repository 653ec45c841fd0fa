#pragma once

// What each platform backend implements; the operations in shell.h reach the
// running backend through the context.

#include "shell.h"

namespace shell {

class Backend {
public:
    virtual ~Backend() = default;
    virtual void reload() = 0;
    virtual void toggleMaximise() = 0;
    virtual void openURL(std::string url) = 0;
    virtual DialogAnswer messageDialog(const DialogOptions& dialog) = 0;
};

struct Context {
    Backend& backend;
};

}  // namespace shell
