#pragma once
// The Shell object's dialogs on a terminal: the message box and the file and
// folder pickers. They ask through the person-facing prompt of
// platform/report.h; when nobody can answer they give their fallback at once
// (0 for a message box, "" for a path).

#include <optional>
#include <string>

#include "automation/variant.h"

namespace tarnix {

// An optional VARIANT argument as UTF-8 text: nullopt when it was left out;
// TYPE_E_TYPEMISMATCH when it has no text form.
HRESULT OptionalTextArgument(const VARIANT& value, std::optional<std::string>* text);
// An optional VARIANT argument as a number or a truth value: `fallback` when
// it was left out; TYPE_E_TYPEMISMATCH when it does not convert.
HRESULT OptionalLongArgument(const VARIANT& value, LONG fallback, LONG* number);
HRESULT OptionalBoolArgument(const VARIANT& value, bool fallback, bool* flag);

// A message box with the buttons, icon and default button of `type`; the
// chosen button's id. 0 at once in a service process or without an
// interactive desktop.
int ShowShellMessageBox(bool interactiveDesktop, const std::string& text,
                        const std::string& caption, uint32_t type);

struct FileDialogRequest {
    std::optional<std::string> fileName;
    std::optional<std::string> initialFolder;
    std::optional<std::string> filter;  // descriptions and patterns; a terminal lists none
    std::optional<std::string> title;
};

// The path typed for opening (or saving) a file; the offered default is the
// file name inside the initial folder. "" when cancelled.
std::string AskForFile(bool save, const FileDialogRequest& request);

// The folder typed; the offered default is the initial folder, the question
// names the caption and the instruction. "" when cancelled.
std::string AskForFolder(const std::optional<std::string>& initialFolder,
                         const std::optional<std::string>& caption,
                         const std::optional<std::string>& instruction);

}  // namespace tarnix
