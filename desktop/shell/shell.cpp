/*
 * Passes the public window operations on to the backend held by the context, after checking for a
 * null context. The void operations then do nothing, while messageDialog returns an error text so
 * its caller can tell no answer was given.
 */
#include "shell.h"

#include <cctype>

#include "backend.h"

namespace shell {

Accelerator cmdOrCtrl(std::string_view key) {
    std::string lower(key);
    // The cast matters: tolower is undefined for negative values, which a plain char may hold.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return {lower, {"cmdorctrl"}};
}

void reload(Context* ctx) {
    if (ctx) ctx->backend.reload();
}

void toggleMaximise(Context* ctx) {
    if (ctx) ctx->backend.toggleMaximise();
}

void openURL(Context* ctx, std::string_view url) {
    if (ctx) ctx->backend.openURL(std::string(url));
}

DialogAnswer messageDialog(Context* ctx, const DialogOptions& dialog) {
    if (!ctx) return {{}, "no window"};
    // The text goes to C APIs that would silently cut it at a NUL.
    if (dialog.title.find('\0') != std::string::npos || dialog.message.find('\0') != std::string::npos) {
        return {{}, "dialog text holds a NUL character"};
    }
    return ctx->backend.messageDialog(dialog);
}

}  // namespace shell
