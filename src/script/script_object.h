#pragma once
// CKemScriptObject: a script component, an object written in script. Its XML
// file (read by the component XML reader) declares a public interface of
// properties and methods, optional registration data and the script that
// implements it:
//
//     <component>
//       <?component pool="true"?>
//       <registration progid="Shop.Cart" classid="{...}"/>
//       <public>
//         <property name="Count" get="CountOf"/>
//         <property name="Owner"><get/><put internalName="SetOwner"/></property>
//         <method name="Add" dispid="0"><parameter name="item"/></method>
//       </public>
//       <script language="VBScript"><![CDATA[ ... ]]></script>
//     </component>
//
// Load reads and parses the file and builds the member table; Init runs the
// script's top-level code once and binds every member to the script's
// functions. The script is not ended after Init: it stays started for the
// object's lifetime. Users see the public dispatch interface (Object):
// members are numbered 1.. in declaration order, 0 is the default member
// (the one declared with dispid 0), property puts become calls of the put
// function with the value as last argument, and calls with fewer arguments
// than declared parameters are padded with missing arguments.
//
// A component belongs to the thread that initialised it. One made on the main
// thread may be called from any thread: each call runs on the main thread
// through its executor while the caller waits, and a release from another
// thread is carried out there too. One made on another thread refuses calls
// from other threads with a script error.
//
// Components marked for pooling are kept per thread by LoadComponent: the
// same path on the same thread gives the same instance until the thread ends.

#include <array>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "automation/guid.h"
#include "script/script.h"
#include "script/xml_reader.h"

namespace tarnix {

// Named items handed to a component's script: name -> object.
using ScriptItems = std::vector<std::pair<std::u16string, ComPtr<IDispatch>>>;

class CKemScriptObject final : public DispatchMapObject<CKemScriptObject, CKemScript> {
public:
    CKemScriptObject();
    static std::vector<DispEntry> DispatchEntries();  // "Tarnix.ScriptObject"'s members

    // Starts the loaded component: 0, or 500 with the error fields set.
    // `callerItems` stand for the calling script's named items (when the
    // caller runs on another thread); null takes them from the calling
    // thread's script. A pooled component gets only "Tarnix".
    int Init(const ScriptItems* callerItems = nullptr);

    // The public dispatch interface (no new reference; it shares this
    // object's reference count).
    IDispatch* publicDispatch();
    const std::u16string& progId() const { return progId_; }
    const CLSID& classId() const { return classId_; }
    bool pooled() const;
    int defaultMember() const;

    // Script-visible members.
    HRESULT GetProgId(BSTR* text);
    HRESULT GetClassId(BSTR* text);
    HRESULT GetObject(IDispatch** object);
    HRESULT InitMember(LONG* result);
    HRESULT RunMember(LONG* result);
    HRESULT LoadObjectMember(BSTR path, IDispatch** object);

protected:
    void Prepare() override;
    int ParseSourceText(const std::string& bytes, std::u16string* combined, int fileIndex) override;
    int AfterParse() override;
    void Clear() override;

private:
    class PublicDispatch;
    friend class PublicDispatch;

    struct Member {
        std::u16string name;
        std::u16string internalName;  // empty: none
        std::u16string getName;
        std::u16string putName;
        int parameters = -1;  // declared parameter elements, -1 when none
        bool method = false;
    };
    // The script DISPIDs of a member: internal, get and put (-1 when absent).
    using DispIdRow = std::array<DISPID, 3>;

    ~CKemScriptObject() override;

    void ResetComponent();
    int MissingPart(std::u16string_view what);
    HRESULT BindMembers();
    bool OwnerIsMain() const { return ownerIsMain_; }
    bool OnOwnerThread() const { return std::this_thread::get_id() == owner_; }

    // The public interface's operations (PublicDispatch forwards here).
    HRESULT PublicGetIDsOfNames(LPOLESTR* names, UINT count, DISPID* ids);
    HRESULT PublicInvoke(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                         EXCEPINFO* excep, UINT* argErr);
    HRESULT InvokeOnOwner(DISPID id, WORD flags, DISPPARAMS* params, VARIANT* result,
                          EXCEPINFO* excep, UINT* argErr);
    ULONG PublicRelease();

    PublicDispatch* public_;
    ComPtr<IDispatch> scriptDispatch_;
    std::u16string progId_;
    CLSID classId_{};
    std::vector<Member> members_;
    std::vector<DispIdRow> dispIds_;
    ComPtr<XmlNode> definition_;
    uint32_t scriptStartLine_ = 0;
    std::thread::id owner_;
    bool ownerIsMain_ = false;
};

ComPtr<CKemScriptObject> NewScriptObject();

// Loads and starts the component at `path` (a normalised, lower-case virtual
// path) as Tarnix.LoadObject does: on the main thread through its executor
// when asked, else on the calling thread, where a pooled component is taken
// from and kept in the thread's pool. Returns 0 with the public interface,
// or 404 / 500 with the error fields.
int LoadComponent(std::string_view path, bool onMainThread, ComPtr<IDispatch>* object,
                  ScriptErrorFields* error);

// Loads the component at `path` without starting it (for RegisterClass):
// 0 with its ProgID and CLSID, or 404 / 500 with the error fields.
int ReadComponentRegistration(std::string_view path, std::u16string* progId, CLSID* classId,
                              ScriptErrorFields* error);

// Components kept in the calling thread's pool (0 off script threads).
size_t PooledComponentCount();

}  // namespace tarnix
