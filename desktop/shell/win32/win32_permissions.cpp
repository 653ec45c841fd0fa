// What a page may use: notifications for the service's origins, nothing
// else. The runtime would otherwise ask the user in a prompt of its own.

#include "web_rules.h"
#include "win32_parts.h"

namespace shell::win32 {

HRESULT answerPermission(ICoreWebView2PermissionRequestedEventArgs* args, const Options& options) {
    COREWEBVIEW2_PERMISSION_KIND kind{};
    CoTaskString uri;
    const bool known = SUCCEEDED(args->get_PermissionKind(&kind)) && SUCCEEDED(args->get_Uri(uri.put()));
    // The request names the origin asking, the frame's own
    // (https://learn.microsoft.com/en-us/microsoft-edge/webview2/reference/win32/icorewebview2permissionrequestedeventargs).
    const bool allow = known && kind == COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS &&
                       notificationsAllowed(narrow(uri.view()), options.notificationOrigins);
    return args->put_State(allow ? COREWEBVIEW2_PERMISSION_STATE_ALLOW : COREWEBVIEW2_PERMISSION_STATE_DENY);
}

}  // namespace shell::win32
