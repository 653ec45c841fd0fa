/*
 * Answers each request at once with status 0 and an error.
 */
#include "http_get.h"

namespace brikolt {

HttpReply httpGet(const std::string&, const HttpLimits&, const BodyWatch&) {
    return {0, {}, "client unavailable"};
}

}  // namespace brikolt
