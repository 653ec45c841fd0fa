#include "gtk_view.h"

#include <malloc.h>

#include <algorithm>

#include "foreign_site.h"
#include "shell_texts.h"
#include "window_fit.h"

namespace shell::gtk {
namespace {

// A live page answers beforeunload within moments; one that has not
// answered in this time may be hung, or only slow on a busy machine: the
// user decides whether to close without it (WebKit would wait for ever).
constexpr guint closeGraceMs = 5000;
// A page that takes its web process down again this soon after a reload
// would do so on every reload: stop and tell the user instead of looping.
constexpr gint64 crashRepeatWindowUs = 10 * G_USEC_PER_SEC;
// Start-up (toolkit, web context, icons, the first pages) is over this long
// after the main window shows.
constexpr guint startupSettleS = 2;
// Our own scripts in the page run in a world of their own, out of the page's reach.
constexpr const char* shellWorld = "brikolt-shell";
// Asks the page whether its beforeunload listeners object to its being left.
constexpr const char* leaveQueryScript = R"((() => {
  const event = document.createEvent("BeforeUnloadEvent");
  event.initEvent("beforeunload", false, true);
  window.dispatchEvent(event);
  const objects = event.defaultPrevented || (typeof event.returnValue === "string" && event.returnValue !== "");
  const acted = !navigator.userActivation || navigator.userActivation.hasBeenActive;
  return objects && acted;
})())";
// What WebKit gives as a new window's size when its page asked for none.
constexpr int unaskedSize = 100;

// What start-up freed stays with the process unless handed back: about
// 2 MiB of free pages amid the heap's live ones, for as long as it runs.
gboolean returnFreedHeap(gpointer) {
    malloc_trim(0);
    return G_SOURCE_REMOVE;
}

GdkMonitor* monitorOf(GtkWidget* window) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display) return nullptr;
    GdkWindow* shown = window ? gtk_widget_get_window(window) : nullptr;
    if (GdkMonitor* monitor = shown ? gdk_display_get_monitor_at_window(display, shown) : nullptr) return monitor;
    if (GdkMonitor* primary = gdk_display_get_primary_monitor(display)) return primary;
    return gdk_display_get_monitor(display, 0);
}

// The work area (the screen less panels) of the monitor `window` is on, or
// the one the first window opens on.
Rect workArea(GtkWidget* window) {
    GdkMonitor* monitor = monitorOf(window);
    if (!monitor) return {0, 0, 1 << 20, 1 << 20};
    GdkRectangle work{};
    gdk_monitor_get_workarea(monitor, &work);
    return {work.x, work.y, work.width, work.height};
}

std::string cssColor(Color c) {
    return "rgba(" + std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," +
           std::to_string(c.a / 255.0) + ")";
}

}  // namespace

GtkView::GtkView(const Options& options, WebStore& store, ViewHooks hooks)
    : options_(options), store_(store), hooks_(std::move(hooks)) {}

GtkView::~GtkView() {
    cancelCloseTimer();
    if (closeQuery_) g_cancellable_cancel(closeQuery_.get());
    if (linkIdle_) g_source_remove(linkIdle_);
    if (view_) {
        // WebKit may hold the view a while longer: nothing of it reaches this record again.
        g_signal_handlers_disconnect_by_data(view_.get(), this);
        g_signal_handlers_disconnect_by_data(view_.get(), &failureNotice_);
        g_signal_handlers_disconnect_by_data(view_.get(), &siteBar_);
    }
}

Error GtkView::openMain(WebKitUserContentManager* content, const std::string& first, const std::string& warmUp) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_developer_extras(settings, FALSE);
    view_ = adopt(WEBKIT_WEB_VIEW(
        g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", store_.context(), "user-content-manager",
                                       content, "settings", settings, nullptr))));
    g_object_unref(settings);
    if (Error err = build(true); !err.empty()) return err;
    // WebKit starts connecting for a page load as soon as it is asked for
    // one, before the web process even runs: asking for the server and
    // refusing that load before it sends anything warms the connection that
    // the first page's probe then uses, so the probe waits for no handshake.
    if (!warmUp.empty()) {
        warmUp_ = warmUp;
        webkit_web_view_load_uri(view_.get(), warmUp_.c_str());
    }
    webkit_web_view_load_uri(view_.get(), first.c_str());
    return {};
}

WebKitWebView* GtkView::openPopup(GtkView& opener) {
    // Related to its opener: the same web process, settings and page
    // scripts, and window.opener kept unless the page asked for noopener.
    view_ = adopt(WEBKIT_WEB_VIEW(
        g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", opener.view_.get(), nullptr))));
    opener_ = &opener;
    opener.popups_.push_back(this);
    if (Error err = build(false); !err.empty()) return nullptr;
    return view_.get();
}

Error GtkView::build(bool main) {
    window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    // A group of its own, which its boxes join: a modal box of one window
    // leaves the process's other windows usable.
    const GObjectPtr<GtkWindowGroup> group = adopt(gtk_window_group_new());
    gtk_window_group_add_window(group.get(), GTK_WINDOW(window_));
    gtk_window_set_title(GTK_WINDOW(window_), options_.title.c_str());
    if (main) {
        const Rect work = workArea(nullptr);
        const WindowFit fit = fitWindow(options_.size, options_.minSize, {work.width, work.height});
        gtk_window_set_default_size(GTK_WINDOW(window_), fit.size.width, fit.size.height);
        if (fit.minimum.width > 0 || fit.minimum.height > 0) {
            GdkGeometry hints{};
            hints.min_width = fit.minimum.width;
            hints.min_height = fit.minimum.height;
            gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &hints, GDK_HINT_MIN_SIZE);
        }
        gtk_window_set_position(GTK_WINDOW(window_), GTK_WIN_POS_CENTER);
        keepFrameInWorkArea(GTK_WINDOW(window_), fit.minimum);
    }

    // The theme's own grey would show for a frame before the page paints.
    const GObjectPtr<GtkCssProvider> css = adopt(gtk_css_provider_new());
    const std::string rule = "window { background-color: " + cssColor(options_.background) + "; }";
    gtk_css_provider_load_from_data(css.get(), rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window_), GTK_STYLE_PROVIDER(css.get()),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_signal_connect(window_, "destroy", G_CALLBACK(onDestroy), this);
    g_signal_connect(window_, "delete-event", G_CALLBACK(onDeleteEvent), this);
    g_signal_connect(window_, "window-state-event", G_CALLBACK(onWindowState), this);

    const GdkRGBA background{options_.background.r / 255.0, options_.background.g / 255.0,
                             options_.background.b / 255.0, options_.background.a / 255.0};
    webkit_web_view_set_background_color(view_.get(), &background);
    connectView();
    store_.add(view_.get(), options_);

    GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    if (main) {
        if (GtkWidget* menuBar = buildMenuBar(options_.menu, GTK_WINDOW(window_)))
            gtk_box_pack_start(GTK_BOX(column), menuBar, FALSE, FALSE, 0);
    }
    gtk_box_pack_start(GTK_BOX(column), notice_.widget(), FALSE, FALSE, 0);
    if (!store_.unusableFolders().empty()) gtk_box_pack_start(GTK_BOX(column), newStoreNotice(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), siteBar_.widget(), FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(column), GTK_WIDGET(view_.get()), TRUE, TRUE, 0);
    handleDownloads(
        store_.context(), view_.get(), GTK_BOX(column), store_.downloadWork(),
        [this]() -> WebKitWebView* {
            GtkView* target = downloadsGoTo();
            return target && target->view_ ? target->view_.get() : nullptr;
        },
        [this] { return userAction_.take(Effect::Download); });
    // Keys the page left alone come back up from the view.
    g_signal_connect(column, "key-press-event", G_CALLBACK(onUnhandledKey), this);
    gtk_container_add(GTK_CONTAINER(window_), column);
    addKeys();
    gtk_widget_grab_focus(GTK_WIDGET(view_.get()));
    return {};
}

void GtkView::connectView() {
    WebKitWebView* view = view_.get();
    failureNotice_.attach(view);  // first: its own link goes before the navigation policy below
    siteBar_.attach(view, failureNotice_);
    fileDrop_.attach(view, shellWorld);
    g_signal_connect(view, "context-menu",
                     G_CALLBACK(+[](WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                    gpointer) -> gboolean { return TRUE; }),
                     this);
    g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), this);
    g_signal_connect(view, "create", G_CALLBACK(onCreate), this);
    g_signal_connect(view, "ready-to-show", G_CALLBACK(onReadyToShow), this);
    g_signal_connect(view, "decide-policy", G_CALLBACK(onDecidePolicy), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(onPermissionRequest), this);
    g_signal_connect(view, "close", G_CALLBACK(onViewClose), this);
    g_signal_connect(view, "script-dialog", G_CALLBACK(onScriptDialog), this);
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(onWebProcessTerminated), this);
    g_signal_connect(view, "show-notification", G_CALLBACK(onShowNotification), this);
    g_signal_connect(view, "print", G_CALLBACK(onPrint), this);
    g_signal_connect(view, "button-press-event", G_CALLBACK(onUserAction), this);
    g_signal_connect(view, "key-press-event", G_CALLBACK(onUserAction), this);
    if (opener_) {
        // A pop-up is named after its page.
        g_signal_connect(view, "notify::title", G_CALLBACK(+[](GObject* v, GParamSpec*, gpointer self) {
                             auto* record = static_cast<GtkView*>(self);
                             const gchar* title = webkit_web_view_get_title(WEBKIT_WEB_VIEW(v));
                             if (record->window_)
                                 gtk_window_set_title(GTK_WINDOW(record->window_),
                                                      title && *title ? title : record->options_.title.c_str());
                         }),
                         this);
    }
}

// Over its opener, at the size the page asked for, inside the work area.
void GtkView::placeOver(GtkView& opener) {
    WebKitWindowProperties* properties = webkit_web_view_get_window_properties(view_.get());
    GdkRectangle asked{};
    webkit_window_properties_get_geometry(properties, &asked);
    // WebKit fills in its 100 px floor where the page named no size.
    RequestedGeometry wanted;
    if (asked.width > unaskedSize) wanted.width = asked.width;
    if (asked.height > unaskedSize) wanted.height = asked.height;
    Rect frame{};
    if (GtkWindow* openerWindow = opener.window()) {
        gtk_window_get_position(openerWindow, &frame.x, &frame.y);
        gtk_window_get_size(openerWindow, &frame.width, &frame.height);
    }
    // The main window's size, should the page not say: the root of the openers.
    GtkView* root = &opener;
    while (root->opener_) root = root->opener_;
    Size main{options_.size};
    if (root->window()) gtk_window_get_size(root->window(), &main.width, &main.height);
    const Rect placed = placeNewWindow(wanted, main, frame, workArea(opener.window_));
    gtk_window_set_default_size(GTK_WINDOW(window_), placed.width, placed.height);
    gtk_window_move(GTK_WINDOW(window_), placed.x, placed.y);
}

void GtkView::reload() {
    if (!view_ || !window_) return;
    notice_.hide();
    webkit_web_view_reload(view_.get());
}

void GtkView::toggleMaximise() {
    if (!window_ || !loaded_) return;
    if (maximised_)
        gtk_window_unmaximize(GTK_WINDOW(window_));
    else
        gtk_window_maximize(GTK_WINDOW(window_));
}

void GtkView::present() {
    if (!window_) return;
    // Deiconifies too; the time lets the window manager see a fresh request, not a stale one.
    gtk_window_present_with_time(GTK_WINDOW(window_), g_get_monotonic_time() / 1000);
}

bool GtkView::takeCloseUnderGrab(GdkEvent* event) {
    if (event->type != GDK_DELETE || !window_ || event->any.window != gtk_widget_get_window(window_) ||
        !gtk_window_group_get_current_grab(gtk_window_get_group(GTK_WINDOW(window_))))
        return false;
    if (hooks_.closeRequested) hooks_.closeRequested(*this);
    return true;
}

// The page is asked by our own script, in a world of its own: WebKit's own
// asking (try_close) gives up on a page that is slow to answer and closes
// the window with its work. A page answers whether its beforeunload
// listeners object, as browsers count it: only after the user has acted in
// it.
void GtkView::askToClose(std::function<void(bool mayGo)> answered) {
    if (!window_) {
        if (answered) answered(true);
        return;
    }
    if (closeAnswer_) return;  // asked already; that answer decides
    closeAnswer_ = std::move(answered);
    armCloseTimer();
    closeQuery_ = adopt(g_cancellable_new());
    webkit_web_view_evaluate_javascript(view_.get(), leaveQueryScript, -1, shellWorld, nullptr, closeQuery_.get(),
                                        onLeaveAnswer, this);
}

void GtkView::onLeaveAnswer(GObject* source, GAsyncResult* result, gpointer self) {
    const ScriptAnswer reply = finishScript(source, result);
    if (reply.cancelled) return;  // the record may be gone
    auto* view = static_cast<GtkView*>(self);
    view->closeQuery_.reset();
    if (!view->closeAnswer_) return;
    // A page whose script failed has nothing to keep.
    JSCValue* value = reply.value.get();
    const bool objects = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
    if (!objects) {
        view->answerClose(true);
        return;
    }
    view->cancelCloseTimer();
    view->dropNotRespondingQuestion();
    showMessageDialog(view->window(), texts::leavePageQuestion(),
                      [view](const DialogAnswer& answer) { view->answerClose(answer.answer == texts::leavePage); });
}

void GtkView::answerClose(bool mayGo) {
    cancelCloseTimer();
    dropNotRespondingQuestion();
    if (closeQuery_) g_cancellable_cancel(std::exchange(closeQuery_, {}).get());
    if (auto answered = std::exchange(closeAnswer_, nullptr)) answered(mayGo);
}

void GtkView::destroy() {
    cancelCloseTimer();
    if (window_) gtk_widget_destroy(window_);
}

void GtkView::armCloseTimer() {
    cancelCloseTimer();
    closeTimer_ = g_timeout_add(closeGraceMs, onCloseTimeout, this);
}

void GtkView::cancelCloseTimer() {
    if (closeTimer_) g_source_remove(closeTimer_);
    closeTimer_ = 0;
}

// Never closed silently: the page's typed work may only be late. Its own
// answer, should it come meanwhile, takes over from the question.
gboolean GtkView::onCloseTimeout(gpointer self) {
    auto* view = static_cast<GtkView*>(self);
    view->closeTimer_ = 0;
    if (!view->closeAnswer_ || view->notResponding_) return G_SOURCE_REMOVE;
    view->notResponding_ =
        showMessageDialog(view->window(), texts::pageNotRespondingQuestion(), [view](const DialogAnswer& answer) {
            view->notResponding_ = nullptr;
            if (answer.answer == texts::closeAnyway)
                view->answerClose(true);
            else if (view->closeAnswer_)
                view->armCloseTimer();  // asked again if it stays silent
        });
    // Gone with its window, the pointer goes too.
    g_object_add_weak_pointer(G_OBJECT(view->notResponding_), reinterpret_cast<gpointer*>(&view->notResponding_));
    return G_SOURCE_REMOVE;
}

void GtkView::dropNotRespondingQuestion() {
    GtkWidget* question = std::exchange(notResponding_, nullptr);
    if (!question) return;
    g_object_remove_weak_pointer(G_OBJECT(question), reinterpret_cast<gpointer*>(&notResponding_));
    gtk_widget_destroy(question);
}

gboolean GtkView::onDeleteEvent(GtkWidget*, GdkEvent*, gpointer self) {
    auto* view = static_cast<GtkView*>(self);
    if (view->hooks_.closeRequested) view->hooks_.closeRequested(*view);
    return TRUE;
}

// The page closes itself (window.close()).
void GtkView::onViewClose(WebKitWebView*, gpointer self) {
    auto* view = static_cast<GtkView*>(self);
    view->answerClose(true);
    view->destroy();
}

void GtkView::onDestroy(GtkWidget*, gpointer self) {
    auto* view = static_cast<GtkView*>(self);
    view->cancelCloseTimer();
    view->store_.remove(view->view_.get());
    view->window_ = nullptr;
    if (view->opener_) std::erase(view->opener_->popups_, view);
    for (GtkView* popup : view->popups_) popup->opener_ = nullptr;
    view->popups_.clear();
    view->opener_ = nullptr;
    // Whoever waits for an answer learns that the window has gone.
    view->answerClose(true);
    if (view->hooks_.closed) view->hooks_.closed(*view);
}

gboolean GtkView::onWindowState(GtkWidget*, GdkEventWindowState* event, gpointer self) {
    static_cast<GtkView*>(self)->maximised_ = (event->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    return FALSE;
}

// The page objects to being left for another page (beforeunload): the user decides.
gboolean GtkView::onScriptDialog(WebKitWebView*, WebKitScriptDialog* dialog, gpointer self) {
    if (webkit_script_dialog_get_dialog_type(dialog) != WEBKIT_SCRIPT_DIALOG_BEFORE_UNLOAD_CONFIRM) return FALSE;
    auto* view = static_cast<GtkView*>(self);
    const bool leave = runMessageDialog(view->window(), texts::leavePageQuestion()).answer == texts::leavePage;
    webkit_script_dialog_confirm_set_confirmed(dialog, leave);
    return TRUE;
}

// A crashed or killed web process: one reload brings the page back; a page
// that goes down again at once gets a notice instead of a loop.
void GtkView::onWebProcessTerminated(WebKitWebView* webView, WebKitWebProcessTerminationReason, gpointer self) {
    auto* view = static_cast<GtkView*>(self);
    if (view->closeAnswer_) {
        view->answerClose(true);  // nothing is left to object
        return;
    }
    const gint64 now = g_get_monotonic_time();
    const bool again = view->lastTermination_ != 0 && now - view->lastTermination_ < crashRepeatWindowUs;
    view->lastTermination_ = now;
    if (!again) {
        view->reloadedAfterCrash_ = true;
        webkit_web_view_reload(webView);
        return;
    }
    view->showWindow();
    view->notice_.show(texts::pageCrashedAgain, {{texts::reloadPage, [view] { view->reload(); }}});
}

// Pages of the listed origins see "granted" up front, yet WebKit still asks
// when they request it. A request names no origin, so the page committed in
// the window stands for it (the view's address moves to a load's target as
// soon as it starts); while none is, it is refused. A frame of another
// origin inside the service's page is refused by WebKit before it gets here.
// Everything else is refused: notifications of other origins, camera,
// microphone, location, clipboard and the rest.
gboolean GtkView::onPermissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer self) {
    const auto* view = static_cast<GtkView*>(self);
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request) && !view->committedUri_.empty() &&
        notificationsAllowed(view->committedUri_, view->options_.notificationOrigins))
        webkit_permission_request_allow(request);
    else
        webkit_permission_request_deny(request);
    return TRUE;
}

// WebKit shows the notification itself; a click on it brings this window
// up, while WebKit runs the page's click handler.
gboolean GtkView::onShowNotification(WebKitWebView*, WebKitNotification* notification, gpointer self) {
    auto* view = static_cast<GtkView*>(self);
    if (view->window_) {
        g_signal_connect_object(notification, "clicked", G_CALLBACK(+[](WebKitNotification*, gpointer window) {
                                    gtk_window_present_with_time(GTK_WINDOW(window), g_get_monotonic_time() / 1000);
                                }),
                                view->window_, GConnectFlags{});
    }
    return FALSE;
}

// The system's print dialog over this window. A page is told that printing
// is over when the user cancels too, as browsers do; the web view itself
// tells it only around a print it makes.
gboolean GtkView::onPrint(WebKitWebView* webView, WebKitPrintOperation* operation, gpointer self) {
    auto* view = static_cast<GtkView*>(self);
    if (webkit_print_operation_run_dialog(operation, view->window()) == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL &&
        view->window_) {
        webkit_web_view_evaluate_javascript(webView, "window.dispatchEvent(new Event('afterprint'))", -1, shellWorld,
                                            nullptr, nullptr, nullptr, nullptr);
    }
    return TRUE;
}

// Undo and redo in the page's fields: WebKit on GTK 3 binds neither, and
// sends a key the page did not take on to the view's parents.
gboolean GtkView::onUnhandledKey(GtkWidget*, GdkEventKey* event, gpointer self) {
    auto* view = static_cast<GtkView*>(self);
    const auto mods = event->state & gtk_accelerator_get_default_mod_mask();
    const guint key = gdk_keyval_to_lower(event->keyval);
    const char* command = nullptr;
    if (mods == GDK_CONTROL_MASK && key == GDK_KEY_z) command = WEBKIT_EDITING_COMMAND_UNDO;
    if ((mods == (GDK_CONTROL_MASK | GDK_SHIFT_MASK) && key == GDK_KEY_z) ||
        (mods == GDK_CONTROL_MASK && key == GDK_KEY_y))
        command = WEBKIT_EDITING_COMMAND_REDO;
    if (!command || !view->view_) return FALSE;
    webkit_web_view_execute_editing_command(view->view_.get(), command);
    return TRUE;
}

gboolean GtkView::onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer self) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = raw ? raw : "";
    auto* view = static_cast<GtkView*>(self);
    // The warm-up load (see openMain()) is refused once; nothing of it reaches the server.
    if (!view->warmUp_.empty() && type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri == view->warmUp_) {
        view->warmUp_.clear();
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // A blob of another origin than the service's could pose as anything. The
    // decision does not say which frame navigates, so frames are held to it too.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && !mayNavigateTopLevel(uri, view->options_.service)) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    LinkAction what = linkAction(uri, originScheme);
    // Web pages for a new window: the "create" handler decides.
    if (what == LinkAction::Follow) return FALSE;
    // Straight to the desktop only what the user started (a click or a
    // key in the page); a timer or a script of its own asks first.
    // One hand-off per click or key, however many frames ask for it.
    if (what == LinkAction::HandOff &&
        (!webkit_navigation_action_is_user_gesture(action) || !view->userAction_.take(Effect::HandOff)))
        what = LinkAction::Ask;
    // The decision does not say which frame navigates, so frames are held
    // to the top frame's rule too; deciding later, once the load starts,
    // would be after the page was asked whether it may be left.
    webkit_policy_decision_ignore(decision);
    if (what != LinkAction::Refuse) view->queueLink(uri, what);
    return TRUE;
}

GtkWidget* GtkView::onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer self) {
    auto* view = static_cast<GtkView*>(self);
    const gchar* raw = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string uri = raw ? raw : "";
    const NewWindowRequest request{
        .uri = uri,
        .userGesture = webkit_navigation_action_is_user_gesture(action) != FALSE,
        .fromLink = webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_LINK_CLICKED,
    };
    switch (newWindowAction(request, view->options_.service)) {
        case NewWindowAction::Open:
            if (!view->userAction_.take(Effect::Window) || !view->hooks_.newWindow) return nullptr;
            return GTK_WIDGET(view->hooks_.newWindow(*view));
        case NewWindowAction::Browser:
            if (view->userAction_.take(Effect::Window)) view->queueLink(uri, LinkAction::HandOff);
            return nullptr;
        case NewWindowAction::AsLink: view->queueLink(uri, linkAction(uri)); return nullptr;
        case NewWindowAction::Refuse: return nullptr;
    }
    return nullptr;
}

// WebKit has the page's window features by now.
void GtkView::onReadyToShow(WebKitWebView*, gpointer self) { static_cast<GtkView*>(self)->showWindow(); }

// Out of WebKit's callback before talking to the desktop or the user.
void GtkView::queueLink(const std::string& uri, LinkAction what) {
    pendingLinks_.emplace_back(uri, what);
    if (!linkIdle_) linkIdle_ = g_idle_add(onPendingLinks, this);
}

gboolean GtkView::onPendingLinks(gpointer self) {
    auto* view = static_cast<GtkView*>(self);
    view->linkIdle_ = 0;
    std::vector<std::pair<std::string, LinkAction>> links;
    links.swap(view->pendingLinks_);
    for (const auto& [uri, what] : links) {
        if (!view->window_) break;
        if (what == LinkAction::HandOff)
            view->handOff(uri);
        else if (what == LinkAction::Ask)
            view->askToOpen(uri);
    }
    return G_SOURCE_REMOVE;
}

void GtkView::handOff(const std::string& uri) {
    if (!openInDefaultHandler(uri)) notice_.show(texts::noHandlerNotice(uri));
}

// One question at a time: further requests while it is open are dropped,
// so a page that keeps asking cannot pile questions up.
void GtkView::askToOpen(const std::string& uri) {
    if (linkQuestionOpen_) return;
    const std::string scheme = uriScheme(uri);
    const GObjectPtr<GAppInfo> handler = adopt(g_app_info_get_default_for_uri_scheme(scheme.c_str()));
    if (!handler) {
        notice_.show(texts::noHandlerNotice(uri));
        return;
    }
    const DialogOptions question = texts::openLinkQuestion(uri, g_app_info_get_display_name(handler.get()));
    // Answered later, by the window's own loop: no loop is nested in this one.
    linkQuestionOpen_ = true;
    showMessageDialog(window(), question, [this, uri](const DialogAnswer& answer) {
        linkQuestionOpen_ = false;
        if (answer.answer == texts::openLink) handOff(uri);
    });
}

void GtkView::onLoadChanged(WebKitWebView* webView, WebKitLoadEvent event, gpointer self) {
    auto* view = static_cast<GtkView*>(self);
    // The address of the page the window shows, as far as permissions go:
    // set when a load commits, gone while the next one is on its way.
    if (event == WEBKIT_LOAD_STARTED) view->committedUri_.clear();
    if (event == WEBKIT_LOAD_COMMITTED) {
        const gchar* uri = webkit_web_view_get_uri(webView);
        view->committedUri_ = uri ? uri : "";
        view->everCommitted_ = true;
        // A half-filled form may have gone with the crash: say so, once.
        if (std::exchange(view->reloadedAfterCrash_, false))
            view->notice_.show(texts::pageReloadedAfterCrash);
        else
            view->notice_.hide();
    }
    if (event == WEBKIT_LOAD_FINISHED) view->showWindow();
}

// Once: at the main window's first finished load (or when a page cannot
// load at all), at a pop-up's ready-to-show.
void GtkView::showWindow() {
    if (loaded_ || !window_) return;
    loaded_ = true;
    warmUp_.clear();
    // Not every pop-up hears ready-to-show before its page has loaded (a link's does not).
    if (opener_) placeOver(*opener_);
    gtk_widget_show_all(window_);
    if (!opener_) g_timeout_add_seconds_full(G_PRIORITY_LOW, startupSettleS, returnFreedHeap, nullptr, nullptr);
    if (hooks_.shown) hooks_.shown(*this);
}

// A pop-up whose first page turned into a download has nothing to show: its
// opener's window tells about the download, and the pop-up goes.
GtkView* GtkView::downloadsGoTo() {
    if (!opener_ || everCommitted_ || !window_) return this;
    if (!closedByDownload_) {
        closedByDownload_ = true;
        g_idle_add(
            [](gpointer window) {
                gtk_widget_destroy(GTK_WIDGET(window));
                g_object_unref(window);
                return G_SOURCE_REMOVE;
            },
            g_object_ref(window_));
    }
    return opener_;
}

gboolean GtkView::onUserAction(GtkWidget*, GdkEvent* event, gpointer self) {
    auto* view = static_cast<GtkView*>(self);
    if (event->type == GDK_BUTTON_PRESS || event->type == GDK_KEY_PRESS) view->userAction_.acted();
    if (event->type != GDK_BUTTON_PRESS) return FALSE;
    if (event->button.button == 8) {
        view->goBack();
        return TRUE;
    }
    if (event->button.button == 9) {
        view->goForward();
        return TRUE;
    }
    return FALSE;
}

void GtkView::goBack() {
    if (view_ && window_ && webkit_web_view_can_go_back(view_.get())) webkit_web_view_go_back(view_.get());
}

void GtkView::goForward() {
    if (view_ && window_ && webkit_web_view_can_go_forward(view_.get())) webkit_web_view_go_forward(view_.get());
}

gboolean GtkView::onHistoryKey(GtkAccelGroup*, GObject*, guint key, GdkModifierType, gpointer self) {
    auto* view = static_cast<GtkView*>(self);
    if (key == GDK_KEY_Left || key == GDK_KEY_Back)
        view->goBack();
    else
        view->goForward();
    return TRUE;
}

gboolean GtkView::onReloadKey(GtkAccelGroup*, GObject*, guint, GdkModifierType, gpointer self) {
    static_cast<GtkView*>(self)->reload();
    return TRUE;
}

// History keys in every window; a pop-up, which has no menu, reloads with
// the menu's key too.
void GtkView::addKeys() {
    const GObjectPtr<GtkAccelGroup> keys = adopt(gtk_accel_group_new());
    const struct {
        guint key;
        GdkModifierType mask;
    } bindings[] = {
        {GDK_KEY_Left, GDK_MOD1_MASK},
        {GDK_KEY_Right, GDK_MOD1_MASK},
        {GDK_KEY_Back, GdkModifierType(0)},
        {GDK_KEY_Forward, GdkModifierType(0)},
    };
    for (const auto& binding : bindings) {
        gtk_accel_group_connect(keys.get(), binding.key, binding.mask, GtkAccelFlags(0),
                                g_cclosure_new(G_CALLBACK(onHistoryKey), this, nullptr));
    }
    if (opener_) {
        gtk_accel_group_connect(keys.get(), GDK_KEY_r, GDK_CONTROL_MASK, GtkAccelFlags(0),
                                g_cclosure_new(G_CALLBACK(onReloadKey), this, nullptr));
    }
    gtk_window_add_accel_group(GTK_WINDOW(window_), keys.get());
}

}  // namespace shell::gtk
