#pragma once
// "WScript.Network": the user and the machine. UserName is the account the
// process runs as, ComputerName the host name, UserDomain the NIS domain when
// one is set and the host name otherwise (a local account's domain). The
// drive and printer mappings raise "... is not supported on this platform".

#include "automation/object_base.h"

namespace tarnix {

class NetworkObject final : public TableObject<NetworkObject> {
public:
    NetworkObject() = default;
    static InterfaceTable Table();

    HRESULT GetUserName(BSTR* name);
    HRESULT GetComputerName(BSTR* name);
    HRESULT GetUserDomain(BSTR* name);
    HRESULT MapNetworkDrive(const VARIANT&, const VARIANT&, const VARIANT&, const VARIANT&,
                            const VARIANT&);
    HRESULT RemoveNetworkDrive(const VARIANT&, const VARIANT&, const VARIANT&);
    HRESULT EnumNetworkDrives(IDispatch** out);
    HRESULT AddPrinterConnection(const VARIANT&, const VARIANT&, const VARIANT&, const VARIANT&,
                                 const VARIANT&);
    HRESULT AddWindowsPrinterConnection(const VARIANT&, const VARIANT&, const VARIANT&);
    HRESULT RemovePrinterConnection(const VARIANT&, const VARIANT&, const VARIANT&);
    HRESULT EnumPrinterConnections(IDispatch** out);
    HRESULT SetDefaultPrinter(const VARIANT&);

private:
    ~NetworkObject() override = default;
};

}  // namespace tarnix
