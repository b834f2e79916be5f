// Registering library classes in the class registry.
#include "library/class_registration.h"

#include "library/value_format.h"

namespace tarnix {

void RegisterLibraryClasses(const LibraryClass* classes, size_t count) {
    ClassRegistry& registry = ClassRegistry::Instance();
    for (size_t i = 0; i < count; ++i) {
        const LibraryClass& c = classes[i];
        registry.RegisterClass(c.clsid, c.create);
        registry.RegisterProgId(c.progId, c.clsid);
        MarkSystemClass(c.clsid);
    }
}

}  // namespace tarnix
