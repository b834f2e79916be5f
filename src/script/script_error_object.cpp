#include "script/script_error_object.h"

namespace tarnix {

std::vector<DispEntry> CKemScriptError::DispatchEntries() {
    return {
        DispField(u"ASPCode", &CKemScriptError::aspCode),
        DispField(u"Number", &CKemScriptError::number),
        DispField(u"Source", &CKemScriptError::source),
        DispField(u"Category", &CKemScriptError::category),
        DispField(u"File", &CKemScriptError::file),
        DispField(u"Line", &CKemScriptError::line),
        DispField(u"Column", &CKemScriptError::column),
        DispField(u"Description", &CKemScriptError::description),
        DispField(u"ASPDescription", &CKemScriptError::aspDescription),
    };
}

void CKemScriptError::Fill(const ScriptErrorFields& error) {
    category = error.source;
    number = error.number;
    file = error.file;
    line = error.line;
    column = -1;
    description = error.description;
}

}  // namespace tarnix
