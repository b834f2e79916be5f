#include "library/stream_classes.h"

#include <mutex>

#include "automation/class_registry.h"
#include "automation/library_ids.h"
#include "library/comm_stream.h"
#include "library/file_stream.h"
#include "library/pipe_stream.h"
#include "library/stream_core.h"
#include "library/value_format.h"

namespace tarnix {

namespace {

struct StreamClass {
    const char16_t* progId;
    CLSID clsid;
    CreateInstanceFunction create;
};

void RegisterAll() {
    const StreamClass classes[] = {
        {u"Tarnix.Stream", clsid::Stream, &CreateObjectInstance<StreamObject>},
        {u"Tarnix.File", clsid::File, &CreateObjectInstance<FileStreamObject>},
        {u"Tarnix.Comm", clsid::Comm, &CreateObjectInstance<CommStreamObject>},
        {u"Tarnix.PipeLine", clsid::PipeLine, &CreateObjectInstance<PipeStreamObject>},
    };
    ClassRegistry& registry = ClassRegistry::Instance();
    for (const StreamClass& c : classes) {
        registry.RegisterClass(c.clsid, c.create);
        registry.RegisterProgId(c.progId, c.clsid);
        MarkSystemClass(c.clsid);
    }
}

}  // namespace

void RegisterStreamClasses() {
    static std::once_flag once;
    std::call_once(once, RegisterAll);
}

}  // namespace tarnix
