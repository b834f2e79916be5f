#include "system/shell_dialogs.h"

#include "automation/bstr.h"
#include "automation/member_thunks.h"
#include "platform/codepage.h"
#include "platform/disk_path.h"
#include "platform/report.h"

namespace tarnix {
namespace {

HRESULT ConvertArgument(const VARIANT& value, VARTYPE vt, Variant* converted) {
    if (FAILED(VariantChangeType(converted, &value, VARIANT_ALPHABOOL, vt)))
        return TYPE_E_TYPEMISMATCH;
    return S_OK;
}

// "caption - instruction", or whichever of the two is given.
std::string JoinTitle(const std::optional<std::string>& first,
                      const std::optional<std::string>& second) {
    std::string title = first.value_or(std::string());
    if (second && !second->empty()) {
        if (!title.empty()) title += " - ";
        title += *second;
    }
    return title;
}

}  // namespace

HRESULT OptionalTextArgument(const VARIANT& value, std::optional<std::string>* text) {
    text->reset();
    if (IsMissingArgument(*VariantDeref(&value))) return S_OK;
    Variant converted;
    if (HRESULT hr = ConvertArgument(value, VT_BSTR, &converted); FAILED(hr)) return hr;
    *text = Utf16ToUtf8(std::u16string_view(converted.bstrVal, SysStringLen(converted.bstrVal)));
    return S_OK;
}

HRESULT OptionalLongArgument(const VARIANT& value, LONG fallback, LONG* number) {
    *number = fallback;
    if (IsMissingArgument(*VariantDeref(&value))) return S_OK;
    Variant converted;
    if (HRESULT hr = ConvertArgument(value, VT_I4, &converted); FAILED(hr)) return hr;
    *number = converted.lVal;
    return S_OK;
}

HRESULT OptionalBoolArgument(const VARIANT& value, bool fallback, bool* flag) {
    *flag = fallback;
    if (IsMissingArgument(*VariantDeref(&value))) return S_OK;
    Variant converted;
    if (HRESULT hr = ConvertArgument(value, VT_BOOL, &converted); FAILED(hr)) return hr;
    *flag = converted.boolVal != VARIANT_FALSE;
    return S_OK;
}

int ShowShellMessageBox(bool interactiveDesktop, const std::string& text,
                        const std::string& caption, uint32_t type) {
    if (IsServiceProcess() || !interactiveDesktop) return 0;
    return ShowMessageBox(text, caption, type);
}

std::string AskForFile(bool save, const FileDialogRequest& request) {
    if (IsServiceProcess()) return {};
    std::string initial;
    const std::string name = ToPhysicalSeparators(request.fileName.value_or(std::string()));
    const std::string folder = ToPhysicalSeparators(request.initialFolder.value_or(std::string()));
    if (!name.empty() && name[0] == '/') {
        initial = name;
    } else if (!folder.empty() && !name.empty()) {
        initial = JoinPath(folder, name);
    } else {
        initial = name.empty() ? folder : name;
    }
    const std::string title =
        request.title && !request.title->empty() ? *request.title : (save ? "Save As" : "Open");
    return AskPathFromPerson(title, initial);
}

std::string AskForFolder(const std::optional<std::string>& initialFolder,
                         const std::optional<std::string>& caption,
                         const std::optional<std::string>& instruction) {
    if (IsServiceProcess()) return {};
    std::string title = JoinTitle(caption, instruction);
    if (title.empty()) title = "Browse for Folder";
    return AskPathFromPerson(title, ToPhysicalSeparators(initialFolder.value_or(std::string())));
}

}  // namespace tarnix
