// "WScript.Network" (see wscript_network.h).
#include "classic/wscript_network.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "classic/classic_errors.h"
#include "classic/classic_ids.h"
#include "classic/member_results.h"
#include "platform/codepage.h"

namespace tarnix {

namespace {

HRESULT Utf8Result(const std::string& text, BSTR* out) {
    return TextResult(Utf8ToUtf16(text), out);
}

std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace

InterfaceTable NetworkObject::Table() {
    using N = NetworkObject;
    return {u"IWshNetwork2",
            classic::iid::INetwork,
            {
                PropGet(u"UserDomain", 0x60020000, &N::GetUserDomain),
                PropGet(u"UserName", 0x60020001, &N::GetUserName),
                PropGet(u"ComputerName", 0x60020003, &N::GetComputerName),
                Method(u"MapNetworkDrive", 0x7D0, &N::MapNetworkDrive, Optional(5)),
                Method(u"RemoveNetworkDrive", 0x7D1, &N::RemoveNetworkDrive, Optional(3)),
                Method(u"EnumNetworkDrives", 0x7D2, &N::EnumNetworkDrives),
                Method(u"AddPrinterConnection", 0x7D3, &N::AddPrinterConnection, Optional(5)),
                Method(u"RemovePrinterConnection", 0x7D4, &N::RemovePrinterConnection, Optional(3)),
                Method(u"EnumPrinterConnections", 0x7D5, &N::EnumPrinterConnections),
                Method(u"SetDefaultPrinter", 0x7D6, &N::SetDefaultPrinter),
                Method(u"AddWindowsPrinterConnection", 0x7D7, &N::AddWindowsPrinterConnection,
                       Optional(3)),
            }};
}

HRESULT NetworkObject::GetUserName(BSTR* name) {
    // The account the process runs as; the login name only without one.
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name)
        return Utf8Result(entry->pw_name, name);
    const char* user = std::getenv("USER");
    return Utf8Result(user ? user : "", name);
}

HRESULT NetworkObject::GetComputerName(BSTR* name) {
    return Utf8Result(HostName(), name);
}

HRESULT NetworkObject::GetUserDomain(BSTR* name) {
    char domain[256] = {};
    if (getdomainname(domain, sizeof domain - 1) == 0 && domain[0] &&
        std::string(domain) != "(none)")
        return Utf8Result(domain, name);
    return Utf8Result(HostName(), name);
}

HRESULT NetworkObject::MapNetworkDrive(const VARIANT&, const VARIANT&, const VARIANT&,
                                       const VARIANT&, const VARIANT&) {
    return RaiseNotSupported(u"MapNetworkDrive");
}

HRESULT NetworkObject::RemoveNetworkDrive(const VARIANT&, const VARIANT&, const VARIANT&) {
    return RaiseNotSupported(u"RemoveNetworkDrive");
}

HRESULT NetworkObject::EnumNetworkDrives(IDispatch** out) {
    *out = nullptr;
    return RaiseNotSupported(u"EnumNetworkDrives");
}

HRESULT NetworkObject::AddPrinterConnection(const VARIANT&, const VARIANT&, const VARIANT&,
                                            const VARIANT&, const VARIANT&) {
    return RaiseNotSupported(u"AddPrinterConnection");
}

HRESULT NetworkObject::AddWindowsPrinterConnection(const VARIANT&, const VARIANT&, const VARIANT&) {
    return RaiseNotSupported(u"AddWindowsPrinterConnection");
}

HRESULT NetworkObject::RemovePrinterConnection(const VARIANT&, const VARIANT&, const VARIANT&) {
    return RaiseNotSupported(u"RemovePrinterConnection");
}

HRESULT NetworkObject::EnumPrinterConnections(IDispatch** out) {
    *out = nullptr;
    return RaiseNotSupported(u"EnumPrinterConnections");
}

HRESULT NetworkObject::SetDefaultPrinter(const VARIANT&) {
    return RaiseNotSupported(u"SetDefaultPrinter");
}

}  // namespace tarnix
