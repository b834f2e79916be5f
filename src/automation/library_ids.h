#pragma once
// Identifiers of the library's table-driven interfaces and classes.
//
// The system's own IIDs have the first group 94659465 and spell an ASCII name
// in their last 12 bytes; class identifiers use 94650000 (Recordset keeps the
// interface group, as saved data expects). Five request-collection
// interfaces share the IIDs published for the classic web-server object model.

#include <string_view>

#include "automation/guid.h"

namespace tarnix {

namespace iid {

// Published identifiers of the classic web-server collections.
constexpr IID IStringList = {
    0xD97A6DA0, 0xA85D, 0x11CF, {0x83, 0xAE, 0x00, 0xA0, 0xC9, 0x0C, 0x2B, 0xD8}};
constexpr IID IVariantDictionary = {
    0x4A7DEB90, 0xB069, 0x11D0, {0xB3, 0x73, 0x00, 0xA0, 0xC9, 0x0C, 0x2B, 0xD8}};
constexpr IID IRequestDictionary = {
    0xD97A6DA0, 0xA85F, 0x11DF, {0x83, 0xAE, 0x00, 0xA0, 0xC9, 0x0C, 0x2B, 0xD8}};
constexpr IID IReadCookie = {
    0x71EAF260, 0x0CE0, 0x11D0, {0xA5, 0x3E, 0x00, 0xA0, 0xC9, 0x0C, 0x20, 0x91}};
constexpr IID IWriteCookie = {
    0xD97A6DA0, 0xA862, 0x11CF, {0x84, 0xAE, 0x00, 0xA0, 0xC9, 0x0C, 0x2B, 0xD8}};

constexpr IID Spelled(std::string_view name) {
    return SpelledGuid(kInterfaceGuidGroup, name);
}

constexpr IID ISimpleDictionary = Spelled("leDictionary");
constexpr IID IArguments = Spelled("IArguments");
constexpr IID IQueue = Spelled("IQueue");
constexpr IID IVariantStruct = Spelled("BStruct");
constexpr IID IVariantList = Spelled("ariantListEx");
constexpr IID IBaseStream = Spelled("IBaseStream");
constexpr IID IFileStream = Spelled("IFileStream");
constexpr IID ICommStream = Spelled("ICommStream");
constexpr IID IPipeLine = Spelled("IBPipeLine");
constexpr IID IConsole = Spelled("IConsole");
constexpr IID IErrorTrace = Spelled("IErrorTrace");
constexpr IID IIdentity = Spelled("IIdentity");
constexpr IID IHash = Spelled("IHash");
constexpr IID IRSA = Spelled("IRSA");
constexpr IID IRandom = Spelled("IRandom");
constexpr IID ICipher = Spelled("ICipher");
constexpr IID IEncoding = Spelled("IEncoding");
constexpr IID IMessageManager = Spelled("IMsgManager");
constexpr IID ISocket = Spelled("ISocket");
constexpr IID ISmtp = Spelled("ISmtp");
constexpr IID IMessageColl = Spelled("IMessageColl");
constexpr IID IDatabase = Spelled("IDatabase");
constexpr IID IRecordset = Spelled("IRecordset");
constexpr IID IFileSystem = Spelled("IFileSystem");
constexpr IID IFile = Spelled("IFile");
constexpr IID IFolder = Spelled("IFolder");
constexpr IID ISysInfo = Spelled("ISysInfo");
constexpr IID IHttpRequest = Spelled("IHttpRequest");
constexpr IID IUDPSocket = Spelled("IUDPSocket");
constexpr IID IUDPPacket = Spelled("IUDPPacket");
constexpr IID IUploadData = Spelled("IUploadData");
constexpr IID IUploadList = Spelled("IUploadList");
constexpr IID IBrowserCap = Spelled("IBrowserCaps");
constexpr IID IWindow = Spelled("IWindow");
constexpr IID IHTWindow = Spelled("IHtmlForm");
constexpr IID IImage = Spelled("IImage");

// Private interfaces of the object base.
constexpr IID IObjectStub = Spelled("IObjectStub");
constexpr IID IDispStub = Spelled("IDispStub");

}  // namespace iid

namespace clsid {

constexpr CLSID Spelled(std::string_view name) {
    return SpelledGuid(kClassGuidGroup, name);
}

constexpr CLSID Dictionary = Spelled("Dictionary");
constexpr CLSID Queue = Spelled("Queue");
constexpr CLSID List = Spelled("List");
constexpr CLSID Arguments = Spelled("Arguments");
constexpr CLSID Stream = Spelled("Stream");
constexpr CLSID File = Spelled("File");
constexpr CLSID Comm = Spelled("Comm");
constexpr CLSID Socket = Spelled("TcpSocket");
constexpr CLSID Smtp = Spelled("Smtp");
constexpr CLSID PipeLine = Spelled("BPipeLine");
constexpr CLSID MessageManager = Spelled("MsgManager");
constexpr CLSID Http = Spelled("Http");
constexpr CLSID Identity = Spelled("Identity");
constexpr CLSID Hash = Spelled("Hash");
constexpr CLSID RSA = Spelled("RSA");
constexpr CLSID Random = Spelled("Random");
constexpr CLSID Cipher = Spelled("Cipher");
constexpr CLSID Encoding = Spelled("Encoding");
constexpr CLSID HtmlWindow = Spelled("HtmlForm");
constexpr CLSID UDPSocket = Spelled("CBUDPSocket");
constexpr CLSID Image = Spelled("Image");
constexpr CLSID Database = Spelled("Database");
constexpr CLSID Recordset = SpelledGuid(kInterfaceGuidGroup, "Recordset");
constexpr CLSID SysInfo = Spelled("stDictionary");

}  // namespace clsid

// One row per table-driven interface: name, IID and the interface it extends.
struct RegisteredInterface {
    std::u16string_view name;
    IID iid;
    std::u16string_view base;  // empty when it extends none
};

inline constexpr RegisteredInterface kRegisteredInterfaces[] = {
    {u"IStringList", iid::IStringList, u""},
    {u"IVariantDictionary", iid::IVariantDictionary, u""},
    {u"IRequestDictionary", iid::IRequestDictionary, u""},
    {u"IReadCookie", iid::IReadCookie, u""},
    {u"IWriteCookie", iid::IWriteCookie, u""},
    {u"ISimpleDictionary", iid::ISimpleDictionary, u""},
    {u"IArguments", iid::IArguments, u"IStringList"},
    {u"IQueue", iid::IQueue, u""},
    {u"IVariantStruct", iid::IVariantStruct, u""},
    {u"IVariantList", iid::IVariantList, u"IVariantStruct"},
    {u"IBaseStream", iid::IBaseStream, u""},
    {u"IFileStream", iid::IFileStream, u"IBaseStream"},
    {u"ICommStream", iid::ICommStream, u"IBaseStream"},
    {u"IPipeLine", iid::IPipeLine, u"IBaseStream"},
    {u"IConsole", iid::IConsole, u"IBaseStream"},
    {u"IErrorTrace", iid::IErrorTrace, u""},
    {u"IIdentity", iid::IIdentity, u""},
    {u"IHash", iid::IHash, u""},
    {u"IRSA", iid::IRSA, u""},
    {u"IRandom", iid::IRandom, u""},
    {u"ICipher", iid::ICipher, u""},
    {u"IEncoding", iid::IEncoding, u""},
    {u"IMessageManager", iid::IMessageManager, u""},
    {u"ISocket", iid::ISocket, u"IBaseStream"},
    {u"ISmtp", iid::ISmtp, u""},
    {u"IMessageColl", iid::IMessageColl, u""},
    {u"IDatabase", iid::IDatabase, u""},
    {u"IRecordset", iid::IRecordset, u""},
    {u"IFileSystem", iid::IFileSystem, u""},
    {u"IFile", iid::IFile, u""},
    {u"IFolder", iid::IFolder, u"IFile"},
    {u"ISysInfo", iid::ISysInfo, u""},
    {u"IHttpRequest", iid::IHttpRequest, u""},
    {u"IUDPSocket", iid::IUDPSocket, u""},
    {u"IUDPPacket", iid::IUDPPacket, u""},
    {u"IUploadData", iid::IUploadData, u""},
    {u"IUploadList", iid::IUploadList, u"IStringList"},
    {u"IBrowserCap", iid::IBrowserCap, u""},
    {u"IWindow", iid::IWindow, u""},
    {u"IHTWindow", iid::IHTWindow, u"IWindow"},
    {u"IImage", iid::IImage, u""},
};

}  // namespace tarnix
