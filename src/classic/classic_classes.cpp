// The classic objects that scripts create by program identifier.
#include "classic/classic_classes.h"

#include <mutex>

#include "automation/class_registry.h"
#include "classic/adodb.h"
#include "classic/cdo.h"
#include "classic/classic_ids.h"
#include "classic/dictionary.h"
#include "classic/file_system.h"
#include "classic/wscript_network.h"
#include "classic/wscript_shell.h"

namespace tarnix {

namespace {

struct ClassicClass {
    const char16_t* progId;
    CLSID clsid;
    CreateInstanceFunction create;
};

void RegisterAll() {
    const ClassicClass classes[] = {
        {u"Scripting.Dictionary", classic::clsid::Dictionary,
         &CreateObjectInstance<ClassicDictionary>},
        {u"Scripting.FileSystemObject", classic::clsid::FileSystem,
         &CreateObjectInstance<ClassicFileSystem>},
        {u"WScript.Shell", classic::clsid::Shell, &CreateObjectInstance<ShellObject>},
        {u"WScript.Network", classic::clsid::Network, &CreateObjectInstance<NetworkObject>},
    };
    ClassRegistry& registry = ClassRegistry::Instance();
    for (const ClassicClass& c : classes) {
        registry.RegisterClass(c.clsid, c.create);
        registry.RegisterProgId(c.progId, c.clsid);
    }
    RegisterAdoClasses();
    RegisterCdoClasses();
}

}  // namespace

void RegisterClassicClasses() {
    static std::once_flag once;
    std::call_once(once, RegisterAll);
}

}  // namespace tarnix
