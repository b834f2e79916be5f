#pragma once
// The source rewrite the bridge applies before Duktape compiles a text.
//
// Two forms of the classic engine have no ECMAScript counterpart:
// - `f(args) = v`: assigning to a call result (a property with arguments of
//   an automation object, e.g. `Application("k") = v`). Duktape compiles it
//   into a run-time ReferenceError, so it becomes
//   `f(__tarnixRef, args).v = v`: the callee sees the marker first and hands
//   back a reference whose `v` accessor gets and puts the property.
// - `obj.Name(args)`: an automation object must learn whether `Name` is read
//   or called, and a Proxy's get trap cannot tell. The member access becomes
//   `obj[__tarnixCall="Name"](args)` (and `obj[k](args)` becomes
//   `obj[__tarnixCall=(k)](args)`); the trap sees the marker name. A plain
//   script object ignores it; the next automation object's get trap drops it,
//   so only `js.X(host.X)`, where the argument reads a host property of the
//   called method's name, sees a stale marker.
// And one answer differs: `typeof` of an automation object is "object" (a
// Proxy that can be called reports "function"). `typeof name` becomes
// `(typeof name === "function" ? __tarnixTypeof(name) : typeof name)`, so an
// undeclared name still gives "undefined", and `typeof a.b(c)` becomes
// `__tarnixTypeof(a.b(c))`.
// Only text is inserted or moved within a line; line breaks stay where they
// were, so reported line numbers hold.

#include <string>
#include <string_view>

namespace tarnix::jscript {

inline constexpr char kCallMarker[] = "__tarnixCall";
inline constexpr char kRefMarker[] = "__tarnixRef";
inline constexpr char kTypeofHelper[] = "__tarnixTypeof";

// Rewrites UTF-8 (or CESU-8) script text; strings, comments and regular
// expression literals are left untouched.
std::string RewriteBridgeSyntax(std::string_view source);

}  // namespace tarnix::jscript
