#include "script/running_scripts.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "library/error_trace.h"
#include "script/script_site.h"

namespace tarnix {
namespace {

struct RunningScripts {
    std::mutex lock;
    std::vector<std::pair<CKemScriptSite*, ComPtr<ErrorTraceObject>>> sites;
};

// Never destroyed: sites may leave during static destruction.
RunningScripts& Registry() {
    static RunningScripts* const registry = new RunningScripts;
    return *registry;
}

}  // namespace

void EnterRunningScript(CKemScriptSite* site, ErrorTraceObject* traceLog) {
    RunningScripts& r = Registry();
    std::lock_guard<std::mutex> hold(r.lock);
    for (const auto& entry : r.sites) {
        if (entry.first == site) return;
    }
    r.sites.emplace_back(site, ComPtr<ErrorTraceObject>(traceLog));
}

void LeaveRunningScript(CKemScriptSite* site) {
    ComPtr<ErrorTraceObject> released;  // released outside the lock
    RunningScripts& r = Registry();
    std::lock_guard<std::mutex> hold(r.lock);
    auto found = std::find_if(r.sites.begin(), r.sites.end(),
                              [site](const auto& entry) { return entry.first == site; });
    if (found == r.sites.end()) return;
    released = std::move(found->second);
    r.sites.erase(found);
}

std::vector<ComPtr<ErrorTraceObject>> RunningScriptLogs() {
    RunningScripts& r = Registry();
    std::lock_guard<std::mutex> hold(r.lock);
    std::vector<ComPtr<ErrorTraceObject>> logs;
    logs.reserve(r.sites.size());
    for (const auto& entry : r.sites) logs.push_back(entry.second);
    return logs;
}

size_t RunningScriptCount() {
    RunningScripts& r = Registry();
    std::lock_guard<std::mutex> hold(r.lock);
    return r.sites.size();
}

void InterruptRunningScripts() {
    RunningScripts& r = Registry();
    // A site leaves the list first thing in its destructor: under the lock
    // every listed site is alive. The request itself is one atomic store.
    std::lock_guard<std::mutex> hold(r.lock);
    for (const auto& entry : r.sites) entry.first->Interrupt(false);
}

}  // namespace tarnix
