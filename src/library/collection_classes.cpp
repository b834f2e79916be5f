#include "library/collection_classes.h"

#include <mutex>

#include "automation/library_ids.h"
#include "library/class_registration.h"
#include "library/dictionary.h"
#include "library/queue.h"
#include "library/string_list.h"
#include "library/variant_list.h"

namespace tarnix {

namespace {

void RegisterAll() {
    const LibraryClass classes[] = {
        {u"Tarnix.Dictionary", clsid::Dictionary, &CreateObjectInstance<DictionaryObject>},
        {u"Tarnix.Queue", clsid::Queue, &CreateObjectInstance<QueueObject>},
        {u"Tarnix.List", clsid::List, &CreateObjectInstance<ListObject>},
        {u"Tarnix.Arguments", clsid::Arguments, &CreateObjectInstance<ArgumentsObject>},
    };
    RegisterLibraryClasses(classes);
}

}  // namespace

void RegisterCollectionClasses() {
    static std::once_flag once;
    std::call_once(once, RegisterAll);
}

}  // namespace tarnix
