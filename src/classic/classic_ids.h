#pragma once
// Identifiers of the classic objects' interfaces and classes (the system's
// own groups, spelling the object's name).

#include "automation/guid.h"

namespace tarnix::classic {

namespace iid {
constexpr IID Spelled(std::string_view name) {
    return SpelledGuid(kInterfaceGuidGroup, name);
}
constexpr IID IDictionary = Spelled("ScrDictionry");
constexpr IID ITextStream = Spelled("ITextStream");
constexpr IID IHost = Spelled("IWScriptHost");
constexpr IID IArguments = Spelled("IWshArgument");
constexpr IID INamedArguments = Spelled("IWshNamedArg");
constexpr IID IUnnamedArguments = Spelled("IWshUnnamedA");
constexpr IID IShell = Spelled("IWshShell");
constexpr IID IExec = Spelled("IWshExec");
constexpr IID IEnvironment = Spelled("IWshEnvironm");
constexpr IID ISpecialFolders = Spelled("IWshSpecialF");
constexpr IID INetwork = Spelled("IWshNetwork");
constexpr IID IDescriptorStream = Spelled("IDescStream");
constexpr IID IConnection = Spelled("ADOConnectn");
constexpr IID IRecordset = Spelled("ADORecordst");
constexpr IID IFields = Spelled("ADOFields");
constexpr IID IField = Spelled("ADOField");
constexpr IID ICommand = Spelled("ADOCommand");
constexpr IID IParameters = Spelled("ADOParams");
constexpr IID IParameter = Spelled("ADOParam");
constexpr IID IAdoStream = Spelled("ADOStream");
constexpr IID IAdoError = Spelled("ADOError");
constexpr IID IAdoErrors = Spelled("ADOErrors");
constexpr IID IFileSystem = Spelled("IFileSystem3");
constexpr IID IFile = Spelled("IScrFile");
constexpr IID IFolder = Spelled("IScrFolder");
constexpr IID IFileCollection = Spelled("IScrFiles");
constexpr IID IDrive = Spelled("IScrDrive");
constexpr IID IDriveCollection = Spelled("IScrDrives");
constexpr IID ICdoMessage = Spelled("CDOMessage");
constexpr IID ICdoConfiguration = Spelled("CDOConfig");
constexpr IID ICdoFields = Spelled("CDOFields");
constexpr IID ICdoField = Spelled("CDOField");
constexpr IID ICdoBodyPart = Spelled("CDOBodyPart");
}  // namespace iid

namespace clsid {
constexpr CLSID Spelled(std::string_view name) {
    return SpelledGuid(kClassGuidGroup, name);
}
constexpr CLSID Dictionary = Spelled("ScrDictionry");
constexpr CLSID Shell = Spelled("WScriptShell");
constexpr CLSID Network = Spelled("WScriptNetwk");
constexpr CLSID Connection = Spelled("ADOConnectn");
constexpr CLSID Recordset = Spelled("ADORecordst");
constexpr CLSID Command = Spelled("ADOCommand");
constexpr CLSID AdoStream = Spelled("ADOStream");
constexpr CLSID FileSystem = Spelled("ScrFileSysOb");
constexpr CLSID CdoMessage = Spelled("CDOMessage");
constexpr CLSID CdoConfiguration = Spelled("CDOConfig");
}  // namespace clsid

}  // namespace tarnix::classic
