#pragma once
// A stream of the stream core over a descriptor it owns (one end of a pipe
// to a started program): reads and writes go to the descriptor, and Close
// (or the last release) closes it, so that the program sees the end of its
// input.

#include "library/stream_core.h"

namespace tarnix {

class DescriptorStreamObject final : public TableObject<DescriptorStreamObject, StreamObject> {
public:
    // Takes over `fd`.
    explicit DescriptorStreamObject(int fd);
    static InterfaceTable Table();

private:
    ~DescriptorStreamObject() override = default;
};

}  // namespace tarnix
