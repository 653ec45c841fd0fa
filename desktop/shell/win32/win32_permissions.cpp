// What a page may use: notifications for the service's origins, more
// downloads than one when the user agrees, nothing else. The runtime would
// otherwise ask the user in a prompt of its own.

#include "win32_permissions.h"

#include "web_rules.h"
#include "win32_text.h"

namespace shell::win32 {

PermissionAnswer permissionAnswer(COREWEBVIEW2_PERMISSION_KIND kind, std::wstring_view uri, const Options& options) {
    // The request names the origin asking, the frame's own
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2permissionrequestedeventargs).
    if (kind == COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS && !uri.empty() &&
        notificationsAllowed(narrow(uri), options.notificationOrigins)) {
        return PermissionAnswer::allow;
    }
    // Raised when a page starts downloads in quick succession by itself
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/webview2-idl#corewebview2_permission_kind).
    if (kind == COREWEBVIEW2_PERMISSION_KIND_MULTIPLE_AUTOMATIC_DOWNLOADS && !uri.empty()) return PermissionAnswer::ask;
    return PermissionAnswer::deny;
}

std::string permissionSite(std::wstring_view uri) {
    const std::string origin = uriOrigin(narrow(uri));
    const auto scheme = origin.find("://");
    return scheme == std::string::npos ? narrow(uri) : origin.substr(scheme + 3);
}

}  // namespace shell::win32
