#include "automation/script_error.h"

#include <algorithm>
#include <iterator>

#include "platform/codepage.h"
#include "platform/win32_error.h"

namespace tarnix {

namespace {

struct NumberedText {
    uint16_t number;
    const char16_t* text;
};

// Sorted by number for binary search.
constexpr NumberedText kRuntimeErrors[] = {
    {3, u"Return without GoSub"},
    {5, u"Invalid procedure call or argument"},
    {6, u"Overflow"},
    {7, u"Out of memory"},
    {9, u"Subscript out of range"},
    {10, u"This array is fixed or temporarily locked"},
    {11, u"Division by zero"},
    {13, u"Type mismatch"},
    {14, u"Out of string space"},
    {17, u"Can't perform requested operation"},
    {28, u"Out of stack space"},
    {35, u"Sub or Function not defined"},
    {48, u"Error in loading DLL"},
    {51, u"Internal error"},
    {52, u"Bad file name or number"},
    {53, u"File not found"},
    {54, u"Bad file mode"},
    {55, u"File already open"},
    {57, u"Device I/O error"},
    {58, u"File already exists"},
    {61, u"Disk full"},
    {62, u"Input past end of file"},
    {67, u"Too many files"},
    {68, u"Device unavailable"},
    {70, u"Permission denied"},
    {71, u"Disk not ready"},
    {74, u"Can't rename with different drive"},
    {75, u"Path/File access error"},
    {76, u"Path not found"},
    {91, u"Object variable not set"},
    {92, u"For loop not initialized"},
    {94, u"Invalid use of Null"},
    {322, u"Can't create necessary temporary file"},
    {424, u"Object required"},
    {429, u"ActiveX component can't create object"},
    {430, u"Class doesn't support Automation"},
    {432, u"File name or class name not found during Automation operation"},
    {438, u"Object doesn't support this property or method"},
    {440, u"Automation error"},
    {445, u"Object doesn't support this action"},
    {446, u"Object doesn't support named arguments"},
    {447, u"Object doesn't support current locale setting"},
    {448, u"Named argument not found"},
    {449, u"Argument not optional"},
    {450, u"Wrong number of arguments or invalid property assignment"},
    {451, u"Object not a collection"},
    {453, u"Specified DLL function not found"},
    {457, u"This key is already associated with an element of this collection"},
    {458, u"Variable uses an Automation type not supported in VBScript"},
    {462, u"The remote server machine does not exist or is unavailable"},
    {481, u"Invalid picture"},
    {500, u"Variable is undefined"},
    {501, u"Illegal assignment"},
    {502, u"Object not safe for scripting"},
    {503, u"Object not safe for initializing"},
    {504, u"Object not safe for creating"},
    {505, u"Invalid or unqualified reference"},
    {506, u"Class not defined"},
    {507, u"An exception occurred"},
    {5016, u"Regular Expression object expected"},
    {5017, u"Syntax error in regular expression"},
    {5018, u"Unexpected quantifier"},
    {5019, u"Expected ']' in regular expression"},
    {5020, u"Expected ')' in regular expression"},
    {5021, u"Invalid range in character set"},
    {32811, u"Element not found"},
};

struct StatusError {
    HRESULT status;
    uint16_t number;
};

constexpr StatusError kStatusErrors[] = {
    {DISP_E_TYPEMISMATCH, 13},
    {TYPE_E_TYPEMISMATCH, 13},
    {DISP_E_OVERFLOW, 6},
    {DISP_E_BADINDEX, 9},
    {TYPE_E_OUTOFBOUNDS, 9},
    {DISP_E_DIVBYZERO, 11},
    {DISP_E_ARRAYISLOCKED, 10},
    {DISP_E_MEMBERNOTFOUND, 438},
    {DISP_E_UNKNOWNNAME, 438},
    {DISP_E_BADPARAMCOUNT, 450},
    {DISP_E_PARAMNOTOPTIONAL, 449},
    {DISP_E_NONAMEDARGS, 446},
    {DISP_E_UNKNOWNLCID, 447},
    {DISP_E_PARAMNOTFOUND, 448},
    {DISP_E_NOTACOLLECTION, 451},
    {DISP_E_BADVARTYPE, 458},
    {E_INVALIDARG, 5},
    {E_OUTOFMEMORY, 7},
    {E_NOTIMPL, 445},
    {E_NOINTERFACE, 430},
    {CO_E_CLASSSTRING, 429},
    {REGDB_E_CLASSNOTREG, 429},
    {CLASS_E_CLASSNOTAVAILABLE, 429},
    {DISP_E_UNKNOWNINTERFACE, 438},
    {E_ACCESSDENIED, 70},
    {TYPE_E_IOERROR, 57},
    {STG_E_ACCESSDENIED, 70},
    // Statuses without a named constant here, by value.
    {HRESULT(0x8002802F), 453},  // TYPE_E_DLLFUNCTIONNOTFOUND: Specified DLL function not found
    {HRESULT(0x80028CA3), 322},  // TYPE_E_CANTCREATETMPFILE
    {HRESULT(0x80030002), 432},  // STG_E_FILENOTFOUND
    {HRESULT(0x80030003), 76},   // STG_E_PATHNOTFOUND: Path not found
    {HRESULT(0x80030004), 67},   // STG_E_TOOMANYOPENFILES: Too many files
    {HRESULT(0x80030008), 7},    // STG_E_INSUFFICIENTMEMORY
    {HRESULT(0x80030012), 67},   // STG_E_NOMOREFILES
    {HRESULT(0x80030013), 70},   // STG_E_DISKISWRITEPROTECTED
    {HRESULT(0x8003001D), 57},   // STG_E_WRITEFAULT: Device I/O error
    {HRESULT(0x8003001E), 57},   // STG_E_READFAULT
    {HRESULT(0x80030020), 75},   // STG_E_SHAREVIOLATION: Path/File access error
    {HRESULT(0x80030021), 70},   // STG_E_LOCKVIOLATION
    {HRESULT(0x80030050), 58},   // STG_E_FILEALREADYEXISTS: File already exists
    {HRESULT(0x80030070), 61},   // STG_E_MEDIUMFULL: Disk full
    {HRESULT(0x800300FC), 53},   // STG_E_INVALIDNAME: File not found
    {HRESULT(0x80030100), 70},   // STG_E_INUSE
    {HRESULT(0x80030101), 70},   // STG_E_NOTCURRENT
    {HRESULT(0x80030103), 57},   // STG_E_CANTSAVE
    {HRESULT(0x800401E3), 429},  // MK_E_UNAVAILABLE
    {HRESULT(0x800401E6), 432},  // MK_E_INVALIDEXTENSION
    {HRESULT(0x800401EA), 432},  // MK_E_CANTOPENFILE
    {HRESULT(0x800401F5), 429},  // CO_E_APPNOTFOUND
    {HRESULT(0x800401FE), 429},  // CO_E_APPDIDNTREG
    {HRESULT(0x800706BA), 462},  // RPC_S_SERVER_UNAVAILABLE: remote server machine missing
    {HRESULT(0x80080005), 429},  // CO_E_SERVER_EXEC_FAILURE
};

std::u16string TextOfNumber(HRESULT number) {
    if (IsScriptErrorHResult(number)) return ScriptErrorText(HRESULT_CODE(number));
    return Utf8ToUtf16(HResultMessageText(number));
}

}  // namespace

std::u16string ScriptErrorText(uint32_t number) {
    auto it = std::lower_bound(std::begin(kRuntimeErrors), std::end(kRuntimeErrors), number,
                               [](const NumberedText& e, uint32_t n) { return e.number < n; });
    if (it == std::end(kRuntimeErrors) || it->number != number) return {};
    return it->text;
}

uint32_t ScriptErrorForStatus(HRESULT hr) {
    for (const StatusError& e : kStatusErrors)
        if (e.status == hr) return e.number;
    return 0;
}

ScriptErrorInfo ScriptErrorFromFailure(HRESULT hr, EXCEPINFO* excep) {
    ScriptErrorInfo info;
    if (hr == DISP_E_EXCEPTION && excep) {
        if (auto fill = excep->pfnDeferredFillIn) {
            excep->pfnDeferredFillIn = nullptr;
            fill(excep);
        }
        const EXCEPINFO& filled = *excep;
        info.number =
            filled.scode ? filled.scode : static_cast<HRESULT>(0x80040000u + filled.wCode);
        info.source = std::u16string(BstrView(filled.bstrSource));
        info.description = std::u16string(BstrView(filled.bstrDescription));
        info.helpFile = std::u16string(BstrView(filled.bstrHelpFile));
        info.helpContext = filled.dwHelpContext;
        if (info.description.empty()) info.description = TextOfNumber(info.number);
        return info;
    }
    if (uint32_t number = ScriptErrorForStatus(hr)) {
        info.number = ScriptErrorHResult(number);
        info.description = ScriptErrorText(number);
        return info;
    }
    info.number = hr;
    info.description = TextOfNumber(hr);
    return info;
}

}  // namespace tarnix
