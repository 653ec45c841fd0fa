#pragma once

// The filters a web view was given for its resource requests, and which
// requests they cover: only those are raised to the program, the rest go on
// to the network.

#include "fake_com.h"

namespace fakes {

struct Filter {
    std::wstring uri;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS sources;
};

inline bool sourceCovered(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS sources, Source from) {
    // NONE marks the older call: the main frame and its origin's frames.
    if (sources == COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE) {
        return from == Source::mainFrame || from == Source::sameOriginFrame;
    }
    const auto has = [sources](COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS kind) {
        return (static_cast<unsigned>(sources) & static_cast<unsigned>(kind)) != 0;
    };
    switch (from) {
        case Source::sharedWorker: return has(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER);
        case Source::serviceWorker: return has(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER);
        default: return has(COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT);
    }
}

inline bool filtersCover(const std::vector<Filter>& filters, const std::wstring& uri,
                         COREWEBVIEW2_WEB_RESOURCE_CONTEXT kind, Source from) {
    for (const Filter& f : filters) {
        if (!wildcardMatch(f.uri, uri)) continue;
        if (f.context != COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL && f.context != kind) continue;
        if (sourceCovered(f.sources, from)) return true;
    }
    return false;
}

}  // namespace fakes
