// A stream over an owned descriptor (see descriptor_stream.h).
#include "classic/descriptor_stream.h"

#include "classic/classic_ids.h"

namespace tarnix {

DescriptorStreamObject::DescriptorStreamObject(int fd) : TableObject(StreamDevice::kSequential) {
    // Lines leave for other programs of this platform: LF alone.
    UseBareLineFeeds();
    UseFileDescriptor(fd, kStreamTypeClosed);
}

InterfaceTable DescriptorStreamObject::Table() {
    return {u"IDescriptorStream", classic::iid::IDescriptorStream, {}};
}

}  // namespace tarnix
