#include "script/script_classes.h"

#include <mutex>

#include "automation/class_registry.h"
#include "automation/object_base.h"
#include "script/script.h"
#include "script/script_context.h"
#include "script/script_object.h"

namespace tarnix {
namespace {

void RegisterAll() {
    ClassRegistry& registry = ClassRegistry::Instance();
    registry.RegisterClass(clsid::Script, &CreateObjectInstance<CKemScript>);
    registry.RegisterProgId(u"Tarnix.Script", clsid::Script);
    registry.RegisterClass(clsid::ScriptObject, &CreateObjectInstance<CKemScriptObject>);
    registry.RegisterProgId(u"Tarnix.ScriptObject", clsid::ScriptObject);
    registry.RegisterClass(clsid::ScriptContext, &CreateObjectInstance<CKemScriptContext>);
    registry.RegisterProgId(u"Tarnix.ScriptContext", clsid::ScriptContext);
}

}  // namespace

void RegisterScriptClasses() {
    static std::once_flag once;
    std::call_once(once, RegisterAll);
}

}  // namespace tarnix
