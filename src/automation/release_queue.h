#pragma once
// Destruction on the last Release without native recursion. An object that
// holds the next one (a list of 150,000 nodes, each a Dictionary or a script
// object holding the next) would otherwise release the whole chain from
// inside its own destructor, one stack frame per link. Here an object whose
// count reaches zero while another destruction runs on the same thread waits
// in a queue that the outermost destruction drains.

namespace tarnix {

// Called by Release at zero with a function that deletes the object (a
// lambda written inside Release, which may reach a protected destructor).
class ReleaseQueue {
public:
    static void Destroy(void* object, void (*destroy)(void*));
};

}  // namespace tarnix
