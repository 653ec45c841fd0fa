#include "gtk_page_events.h"

#include <utility>

#include "download_name.h"
#include "gtk_downloads.h"
#include "gtk_own_scripts.h"
#include "load_failure_page.h"
#include "shell_texts.h"
#include "web_rules.h"

namespace shell::gtk {
namespace {

// "Print to File" writes into the download folder, named after the page:
// GTK's own choice is "output.pdf" in the documents folder or wherever the
// program was started. A name already there gets a number.
void printToFileAsPage(WebKitPrintOperation* operation, const char* title) {
    std::string name(title ? title : "");
    // A title's slashes are no folders.
    for (char& c : name)
        if (c == '/' || c == '\\') c = '-';
    name = safeDownloadName(name.empty() ? std::string("tisk") : name);
    std::string folder = downloadFolder();
    if (!g_file_test(folder.c_str(), G_FILE_TEST_IS_DIR)) folder = g_get_home_dir();
    name = freeName(name + ".pdf", [&folder](const std::string& candidate) {
        const GCharPtr path(g_build_filename(folder.c_str(), candidate.c_str(), nullptr));
        return g_file_test(path.get(), G_FILE_TEST_EXISTS) != FALSE;
    });
    const GCharPtr path(g_build_filename(folder.c_str(), name.c_str(), nullptr));
    const GCharPtr uri(g_filename_to_uri(path.get(), nullptr, nullptr));
    if (!uri) return;
    GtkPrintSettings* given = webkit_print_operation_get_print_settings(operation);
    const GObjectPtr<GtkPrintSettings> settings =
        adopt(given ? gtk_print_settings_copy(given) : gtk_print_settings_new());
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    webkit_print_operation_set_print_settings(operation, settings.get());
}

}  // namespace

PageEvents::PageEvents(const ViewWidgets& widgets, const Options& options, const std::string& committedUri,
                       NoticeBar& notice, CloseQuestion& closeQuestion, NestedLoops& loops, UserAction& userAction,
                       PageEventsHost host)
    : widgets_(widgets),
      options_(options),
      committedUri_(committedUri),
      notice_(notice),
      closeQuestion_(closeQuestion),
      loops_(loops),
      userAction_(userAction),
      host_(std::move(host)),
      scriptDialogs_(widgets, loops, host_.showWindow),
      notifications_(options.title, options.applicationId) {}

void PageEvents::attach() {
    handlers_.connect(widgets_.web, "permission-request", G_CALLBACK(onPermissionRequest), this);
    handlers_.connect(widgets_.web, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    handlers_.connect(widgets_.web, "show-notification", G_CALLBACK(onShowNotification), this);
    handlers_.connect(widgets_.web, "print", G_CALLBACK(onPrint), this);
    handlers_.connect(widgets_.web, "button-press-event", G_CALLBACK(onPressForPrint), this);
    handlers_.connect(widgets_.web, "key-press-event", G_CALLBACK(onPressForPrint), this);
    scriptDialogs_.attach();
    handlers_.connect(widgets_.web, "decide-policy", G_CALLBACK(onDecidePolicy), this);
}

void PageEvents::committed() {
    printAllowance_.loaded();
    if (!std::exchange(crashPageDue_, false)) crashedUri_.clear();
    // A half-filled form may have gone with the crash: say so, once.
    if (std::exchange(reloadedAfterCrash_, false))
        notice_.show(texts::pageReloadedAfterCrash);
    else
        notice_.hide();
}

// A crashed or killed web process: one reload brings the page back; a page
// that goes down again at once gets a notice instead of a loop.
void PageEvents::onWebProcessTerminated(WebKitWebView* webView, WebKitWebProcessTerminationReason, gpointer self) {
    auto* events = static_cast<PageEvents*>(self);
    if (events->closeQuestion_.asking()) {
        events->closeQuestion_.settle(true);  // nothing is left to object
        return;
    }
    if (events->crashes_.crashed(CrashRecovery::Clock::now()) == AfterCrash::Reload) {
        events->reloadedAfterCrash_ = true;
        webkit_web_view_reload(webView);
        return;
    }
    // A page of its own in place of the dead one, whose picture would stay
    // and look alive; a reload brings the page back.
    if (events->host_.showWindow) events->host_.showWindow();
    const gchar* uri = webkit_web_view_get_uri(webView);
    events->crashedUri_ = uri ? uri : "";
    events->crashPageDue_ = true;
    events->notice_.hide();
    const std::string page = crashedAgainPage(events->crashedUri_);
    webkit_web_view_load_alternate_html(webView, page.c_str(), events->crashedUri_.c_str(), nullptr);
    gtk_widget_grab_focus(GTK_WIDGET(webView));
}

// "Načíst znovu" on that page is a link to the crashed address: taken as a
// reload, which keeps the history as it is.
gboolean PageEvents::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer self) {
    auto* events = static_cast<PageEvents*>(self);
    if (events->crashedUri_.empty() || type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED ||
        g_strcmp0(uri, events->crashedUri_.c_str()) != 0)
        return FALSE;
    webkit_policy_decision_ignore(decision);
    if (events->host_.reload) events->host_.reload();
    return TRUE;
}

// Pages of the listed origins see "granted" up front, yet WebKit still asks
// when they request it. A request names no origin, so the page committed in
// the window stands for it (the view's address moves to a load's target as
// soon as it starts); while none is, it is refused. A frame of another
// origin inside the service's page is refused by WebKit before it gets here.
// Everything else is refused: notifications of other origins, camera,
// microphone, location, clipboard and the rest.
gboolean PageEvents::onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
    const auto* events = static_cast<PageEvents*>(self);
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) && !events->committedUri_.empty() &&
        notificationsAllowed(events->committedUri_, events->options_.notificationOrigins))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

// The notification goes to the desktop under the program's name; a click
// on it brings this window up, while WebKit runs the page's click handler.
gboolean PageEvents::onShowNotification(WebKitWebView*, WebKitNotification* notification, gpointer self) {
    auto* events = static_cast<PageEvents*>(self);
    if (events->widgets_.window) {
        g_signal_connect_object(notification, "clicked", G_CALLBACK(+[](WebKitNotification*, gpointer window) {
                                    gtk_window_present_with_time(GTK_WINDOW(window), g_get_monotonic_time() / 1000);
                                }),
                                events->widgets_.window, GConnectFlags{});
    }
    // Without a session bus, WebKit's own way (which needs one too) is left.
    return events->notifications_.show(notification);
}

// The system's print dialog over this window, as printAllowance lets the
// page have it; a print refused goes without a word, and without afterprint,
// which a page may answer by printing again. A page is told that printing is
// over when the user cancels too, as browsers do; the web view itself tells
// it only around a print it makes. The click that printed is used up by the
// print: what the page does at its end, in our script's gesture or later,
// opens nothing and hands nothing off unasked.
gboolean PageEvents::onPrint(WebKitWebView* webView, WebKitPrintOperation* operation, gpointer self) {
    auto* events = static_cast<PageEvents*>(self);
    if (!events->printAllowance_.take()) return TRUE;
    printToFileAsPage(operation, webkit_web_view_get_title(webView));
    WebKitPrintOperationResponse response = WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL;
    {
        const NestedLoops::Scope inLoop(events->loops_);
        response = webkit_print_operation_run_dialog(operation, events->widgets_.owner());
    }
    events->userAction_.spend();
    if (response == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL && events->widgets_.window) {
        webkit_web_view_evaluate_javascript(webView, "window.dispatchEvent(new Event('afterprint'))", -1, shellWorld,
                                            nullptr, nullptr, nullptr, nullptr);
    }
    return TRUE;
}

// The user's own click or key in the page, before the page sees it.
gboolean PageEvents::onPressForPrint(GtkWidget*, GdkEvent* event, gpointer self) {
    if (event->type == GDK_BUTTON_PRESS || event->type == GDK_KEY_PRESS)
        static_cast<PageEvents*>(self)->printAllowance_.acted();
    return FALSE;
}

}  // namespace shell::gtk
