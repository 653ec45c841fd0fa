/*
 * Lets a page call the program's methods by name: bindingScript generates the page's side and
 * callBound runs one call on the native side. They meet in the text package.record.method, which
 * both build by the same concatenation, so its form must change in both together. In the page each
 * call waits in a map under its number until a reply event with that id settles the promise.
 * callBound does not read the id, so its caller has to put it into the reply.
 */
#include "bindings.h"

#include <nlohmann/json.hpp>

namespace shell {

std::string bindingScript(const std::vector<BoundRecord>& records) {
    // Names go through JSON so that no record or method name can break out
    // of the script.
    nlohmann::json tree = nlohmann::json::object();
    for (const BoundRecord& record : records) {
        for (const BoundMethod& method : record.methods) {
            // Missing levels are created on the way. The leaf is a string and the levels above it
            // are objects, which is how the script's `build` tells a method from a group.
            tree[record.package][record.name][method.name] = record.package + "." + record.name + "." + method.name;
        }
    }
    std::string script = R"((() => {
  "use strict";
  const pending = new Map();
  let lastId = 0;
  const call = (name, args) => new Promise((resolve, reject) => {
    const id = ++lastId;
    pending.set(id, { resolve, reject });
    document.dispatchEvent(new CustomEvent(CALL, { detail: JSON.stringify({ id, name, args }) }));
  });
  document.addEventListener(REPLY, (event) => {
    const reply = JSON.parse(event.detail);
    const waiter = pending.get(reply.id);
    if (!waiter) return;
    pending.delete(reply.id);
    if (reply.error !== undefined) waiter.reject(new Error(reply.error));
    else waiter.resolve(reply.value);
  });
  const build = (node) => {
    const out = {};
    for (const [key, value] of Object.entries(node)) {
      out[key] = typeof value === "string" ? (...args) => call(value, args) : build(value);
    }
    return Object.freeze(out);
  };
  Object.defineProperty(window, ROOT, { value: build(TREE), enumerable: false });
})();
)";
    const auto replace = [&script](std::string_view token, const std::string& with) {
        // The search goes on behind the inserted text, so a token inside the replacement is not
        // replaced again.
        for (std::size_t at = script.find(token); at != std::string::npos; at = script.find(token, at + with.size())) {
            script.replace(at, token.size(), with);
        }
    };
    replace("CALL", nlohmann::json(callEvent).dump());
    replace("REPLY", nlohmann::json(replyEvent).dump());
    replace("ROOT", nlohmann::json(bindingRoot).dump());
    // The tree goes in last, because a record or method name containing "CALL" or "ROOT" would
    // otherwise be rewritten by the other replacements. The last argument keeps the output ASCII
    // by escaping all other characters; a name that is not valid UTF-8 makes dump throw.
    replace("TREE", tree.dump(-1, ' ', true));
    return script;
}

BindingResult callBound(const std::vector<BoundRecord>& records, std::string_view message) {
    const nlohmann::json call = nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false);
    // Unparsable text gives a discarded value, which is no object and so ends as a malformed call.
    // contains must come before the lookup, since [] on a const object requires the key to exist.
    if (!call.is_object() || !call.contains("name") || !call["name"].is_string()) return {{}, "malformed call"};
    const std::string& name = call["name"].get_ref<const std::string&>();
    for (const BoundRecord& record : records) {
        for (const BoundMethod& method : record.methods) {
            if (name != record.package + "." + record.name + "." + method.name) continue;
            const auto args = call.find("args");
            // Absent arguments and [] pass; null, [1] and an object are refused.
            if (args != call.end() && !(args->is_array() && args->empty())) {
                return {{}, name + " takes no arguments"};
            }
            return {method.call(), {}};
        }
    }
    return {{}, "no such method: " + name};
}

}  // namespace shell
