#pragma once
// Shared pieces of the script host tests: a temporary application folder
// and a host object standing in for the Shell.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "automation/bstr.h"
#include "automation/dispatch_map.h"
#include "library/error_trace.h"
#include "platform/process_paths.h"
#include "script/script.h"
#include "script/script_site.h"

namespace tarnix::script_test {

// A fresh application folder (AppPath) that is removed afterwards.
class TempApp {
public:
    TempApp() {
        char pattern[] = "/tmp/tarnix-script-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (made) root_ = made;
        SetMainScriptPath(root_ + "/main.kem");
    }
    ~TempApp() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempApp(const TempApp&) = delete;
    TempApp& operator=(const TempApp&) = delete;

    // Writes `bytes` to a file below the folder ('/'-separated relative path).
    void Write(const std::string& relative, const std::string& bytes) const {
        std::filesystem::path path = std::filesystem::path(root_) / relative;
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
    const std::string& root() const { return root_; }

private:
    std::string root_;
};

// The named item "Out": what a script reports, Quit as Shell.Quit does it,
// and hooks that call into the host from inside a running script.
class CKemTestShell final : public DispatchMapObject<CKemTestShell> {
public:
    static std::vector<DispEntry> DispatchEntries() {
        return {
            DispMethod(u"Echo", &CKemTestShell::Echo),
            DispMethod(u"Quit", &CKemTestShell::Quit),
            DispMethod(u"Fire", &CKemTestShell::Fire),
            DispMethod(u"FireCode", &CKemTestShell::FireCode),
            DispMethod(u"InterruptSoon", &CKemTestShell::InterruptSoon),
            DispMethod(u"CurrentFile", &CKemTestShell::CurrentFile),
        };
    }

    HRESULT Echo(BSTR text) {
        output += Bstr(BstrView(text)).utf8();
        output += "\n";
        return S_OK;
    }
    HRESULT Quit(LONG code) {
        EndScript(CurrentScriptSite(), code);
        return S_OK;
    }
    HRESULT Fire(BSTR name, LONG* result) {
        *result = CallScriptEvent(CurrentScriptSite(), BstrView(name));
        return S_OK;
    }
    HRESULT FireCode(LONG code, LONG* result) {
        *result = CallScriptEventWithCode(CurrentScriptSite(), code);
        return S_OK;
    }
    // Interrupts the calling script from another thread.
    HRESULT InterruptSoon() {
        CKemScriptSite* site = CurrentScriptSite();
        interrupter = std::thread([site] { InterruptScript(site); });
        return S_OK;
    }
    HRESULT CurrentFile(BSTR* path) {
        *path = BstrFromUtf8(CurrentScriptFile());
        return S_OK;
    }

    std::string output;
    std::thread interrupter;

private:
    ~CKemTestShell() override {
        if (interrupter.joinable()) interrupter.join();
    }
};

inline ComPtr<CKemTestShell> NewShell() {
    return ComPtr<CKemTestShell>::Attach(new CKemTestShell());
}

// The whole trace log of a script's site.
inline std::string TraceText(CKemScriptSite* site) {
    BSTR text = nullptr;
    site->traceLog()->ReadAll(&text);
    std::string utf8 = BstrToUtf8(text);
    SysFreeString(text);
    return utf8;
}

inline std::string Utf8(const std::u16string& text) {
    return Bstr(text).utf8();
}

}  // namespace tarnix::script_test
