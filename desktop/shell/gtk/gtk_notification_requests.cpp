#include "gtk_notification_requests.h"

#include <string>

#include "gtk_own_scripts.h"
#include "web_rules.h"

namespace shell::gtk {
namespace {

// WebKit answers Notification.requestPermission() with "denied" when no user
// gesture led to it, even on an origin that is already granted; browsers
// answer with the permission already given, and pages asking at start-up
// expect that. Every request still goes to WebKit; only its refusal is
// replaced, and only where the permission already reads "granted".
constexpr const char* scriptTemplate = R"((() => {
  const allowed = ORIGINS;
  const N = window.Notification;
  if (!N || typeof N.requestPermission !== "function" || !allowed.includes(location.origin)) return;
  const ask = N.requestPermission;
  Object.defineProperty(N, "requestPermission", {
    configurable: true,
    writable: true,
    value: function requestPermission(callback) {
      const answer = Promise.resolve(ask.call(N)).then((given) =>
        given !== "granted" && N.permission === "granted" ? "granted" : given);
      if (typeof callback === "function") answer.then(callback);
      return answer;
    },
  });
})();
)";

std::string jsonString(const std::string& text) {
    // Origins are scheme, host and port only (uriOrigin): nothing to escape
    // but what cannot occur in them anyway.
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\' || static_cast<unsigned char>(c) < 0x20) continue;
        out += c;
    }
    return out + "\"";
}

}  // namespace

void answerGrantedNotificationRequests(WebKitUserContentManager* content, const std::vector<std::string>& origins) {
    std::vector<std::string> canonical;
    std::vector<std::string> patterns;
    for (const std::string& origin : origins) {
        const std::string o = uriOrigin(origin);
        if (o.empty()) continue;
        canonical.push_back(o);
        // Allow lists match the host but not the port; the script checks the whole origin.
        const std::size_t hostStart = o.find("://") + 3;
        const std::size_t hostEnd = o[hostStart] == '[' ? o.find(']', hostStart) + 1 : hostStart;
        const std::string host = o.substr(0, o.find(':', hostEnd));
        patterns.push_back(host + "/*");
    }
    if (canonical.empty()) return;
    std::string list = "[";
    for (const std::string& o : canonical) {
        // Appended step by step: GCC 12 sees a false overlap in literal + string at -O2.
        if (list.size() > 1) list += ',';
        list += jsonString(o);
    }
    list += "]";
    std::string script = scriptTemplate;
    script.replace(script.find("ORIGINS"), 7, list);

    std::vector<const gchar*> allow;
    for (const std::string& p : patterns) allow.push_back(p.c_str());
    allow.push_back(nullptr);
    const UserScriptPtr user(webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(),
                                                    nullptr));
    webkit_user_content_manager_add_script(content, user.get());
}

}  // namespace shell::gtk
