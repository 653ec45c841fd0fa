#include "app.h"

#include <chrono>
#include <thread>

#include "build_settings.h"
#include "http_get.h"
#include "service_endpoints.h"
#include "version_check.h"

namespace brikolt {

std::string App::ServerURL() const { return server; }

std::string App::AppVersion() const { return std::string(Version); }

void App::startup(shell::Context* context) {
    ctx.store(context);
    std::thread([this] { checkUpdate(); }).detach();
}

void App::checkUpdate() {
    if (Version == "dev") return;
    std::this_thread::sleep_for(std::chrono::seconds(4));

    // Stop reading once the document's first value has ended, so a server
    // that keeps the connection open cannot hold the check until the time-out.
    FirstValueWatch watch;
    const HttpReply reply = httpGet(server + std::string(endpoint::versionDocument), {},
                                    [&watch](std::string_view piece) { return watch.feed(piece); });
    if (!reply.err.empty() || reply.status != 200) return;
    const VersionDocument document = decodeVersionInfo(reply.body);
    if (!document.err.empty() || !newer(document.info.Version, Version)) return;

    const std::string page = downloadPage(server, document.info);
    const shell::DialogAnswer answer =
        shell::messageDialog(ctx.load(), updateDialog(updateMessage(document.info, Version), page));
    if (answer.err.empty() && acceptsDownload(answer.answer)) shell::openURL(ctx.load(), page);
}

}  // namespace brikolt
