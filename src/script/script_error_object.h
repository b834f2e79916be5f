#pragma once
// CKemScriptError: the error object CKemScript.GetLastError returns, a set
// of read/write properties describing the script's last error.

#include <string>
#include <vector>

#include "automation/dispatch_map.h"
#include "script/script.h"

namespace tarnix {

class CKemScriptError final : public DispatchMapObject<CKemScriptError> {
public:
    CKemScriptError() = default;
    static std::vector<DispEntry> DispatchEntries();

    // Category = the error source, Column = -1; ASPCode, Source and
    // ASPDescription stay empty.
    void Fill(const ScriptErrorFields& error);

    std::u16string aspCode;
    LONG number = 0;
    std::u16string source;
    std::u16string category;
    std::u16string file;
    LONG line = 0;
    LONG column = 0;
    std::u16string description;
    std::u16string aspDescription;

private:
    ~CKemScriptError() override = default;
};

}  // namespace tarnix
