#pragma once
// RunningScripts: every script site that has started running, with its
// trace log, until the site is destroyed. The system object lists the logs.

#include <vector>

#include "automation/unknown.h"

namespace tarnix {

class CKemScriptSite;
class ErrorTraceObject;

// Adds the site (once) with its trace log.
void EnterRunningScript(CKemScriptSite* site, ErrorTraceObject* traceLog);
// Removes the site; nothing when it is not listed.
void LeaveRunningScript(CKemScriptSite* site);
// The trace logs of the listed sites, in the order they started.
std::vector<ComPtr<ErrorTraceObject>> RunningScriptLogs();
size_t RunningScriptCount();
// Asks every listed script to stop quietly, as Shell.Quit stops one: the
// code running now ends and each script's end sequence follows. Callable
// from any thread.
void InterruptRunningScripts();

}  // namespace tarnix
