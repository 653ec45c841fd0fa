#pragma once

// What a page may use: notifications for the service's origins, more
// downloads than one when the user agrees, nothing else.

#include <windows.h>

#include <WebView2.h>

#include <string>
#include <string_view>

#include "shell.h"

namespace shell::win32 {

// What the window does with a page's request for a permission: notifications
// for the origins `options` lists, a question for a page that starts several
// downloads by itself, a refusal for everything else.
enum class PermissionAnswer { allow, deny, ask };
PermissionAnswer permissionAnswer(COREWEBVIEW2_PERMISSION_KIND kind, std::wstring_view uri, const Options& options);
// The site a permission's question names: the requesting origin's host.
std::string permissionSite(std::wstring_view uri);

}  // namespace shell::win32
