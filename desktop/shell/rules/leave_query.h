#pragma once

// The shell's own question to a page whether it may be left: a
// beforeunload of its own that no navigation follows, answered true when
// the page's listeners object. As browsers count it, a page objects only
// once the user has acted in it; the engine counts a script of ours as such
// an act, so a backend that can see the user's own input checks it too.

namespace shell {

inline constexpr const char* leaveQueryScript = R"((() => {
  const event = document.createEvent("BeforeUnloadEvent");
  event.initEvent("beforeunload", false, true);
  window.dispatchEvent(event);
  const objects = event.defaultPrevented || (typeof event.returnValue === "string" && event.returnValue !== "");
  const acted = !navigator.userActivation || navigator.userActivation.hasBeenActive;
  return objects && acted;
})())";

}  // namespace shell
