#include "library/stream_classes.h"

#include <mutex>

#include "automation/library_ids.h"
#include "library/class_registration.h"
#include "library/comm_stream.h"
#include "library/file_stream.h"
#include "library/pipe_stream.h"
#include "library/stream_core.h"

namespace tarnix {

namespace {

void RegisterAll() {
    const LibraryClass classes[] = {
        {u"Tarnix.Stream", clsid::Stream, &CreateObjectInstance<StreamObject>},
        {u"Tarnix.File", clsid::File, &CreateObjectInstance<FileStreamObject>},
        {u"Tarnix.Comm", clsid::Comm, &CreateObjectInstance<CommStreamObject>},
        {u"Tarnix.PipeLine", clsid::PipeLine, &CreateObjectInstance<PipeStreamObject>},
    };
    RegisterLibraryClasses(classes);
}

}  // namespace

void RegisterStreamClasses() {
    static std::once_flag once;
    std::call_once(once, RegisterAll);
}

}  // namespace tarnix
