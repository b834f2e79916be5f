#pragma once
// Automation objects inside scripts. Every IDispatch appears as a Proxy over
// a callable target:
// - `obj.prop` / `obj.prop = v`: property get / put (PUTREF first for objects);
// - `obj.Method(a, b)`: the rewritten call site marks the access as a call,
//   so the get trap hands out a method thunk that invokes with
//   DISPATCH_METHOD|DISPATCH_PROPERTYGET;
// - `obj(1)`: the default member (DISPID 0);
// - `f(__tarnixRef, args)`: a reference whose `v` accessor reads or writes
//   the member with those arguments (`Application("k") = v`).
// Member numbers are cached per object and name. Failed calls throw an Error
// carrying number, description and source (ScriptErrorFromFailure).

#include "automation/dispatch.h"
#include "duktape.h"

namespace tarnix::jscript {

// Installs the Proxy handler, the markers of the call-site rewrite and the
// cached built-ins the bridge uses.
void InstallBridge(duk_context* ctx);

// Pushes the script object of an automation object.
void PushHostObject(duk_context* ctx, IDispatch* object);
// The automation object behind a script value (borrowed), or null.
IDispatch* GetHostObject(duk_context* ctx, duk_idx_t idx);

// Calls member `id` with the `count` values from stack index `first` as
// arguments (script order) and, for a put, the value at `putValue` (-1 for
// none). Success pushes the result; failure pushes the error to throw.
HRESULT CallHost(duk_context* ctx, IDispatch* object, DISPID id, WORD flags, duk_idx_t first,
                 duk_idx_t count, duk_idx_t putValue = -1);

// A value thrown by script code that a host object called (a toString met
// while converting an argument): kept so that the failing host call throws
// it to the script unchanged, not an error made from what the host reported.
void KeepThrownForHost(duk_context* ctx, duk_idx_t idx);

// Date objects: construction from and reading of milliseconds since 1970 UTC.
void PushDate(duk_context* ctx, double ms);
bool GetDateValue(duk_context* ctx, duk_idx_t idx, double* ms);

// Marks the end of a C function whose work left an error on the stack top.
constexpr duk_ret_t kThrowPending = -1000;
// For C functions: throws what the implementation left when it returned
// kThrowPending (C++ objects of the implementation are gone by then, since
// Duktape unwinds with longjmp).
inline duk_ret_t FinishNative(duk_context* ctx, duk_ret_t rc) {
    if (rc == kThrowPending) return duk_throw(ctx);
    return rc;
}

}  // namespace tarnix::jscript
