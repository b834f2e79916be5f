// Registers both engines and the library's classes once for the binary.
#include <gtest/gtest.h>

#include "engines/jscript/jscript_engine.h"
#include "engines/vbscript/vbscript_engine.h"
#include "library/collection_classes.h"
#include "library/stream_classes.h"

namespace {

class IntegrationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        tarnix::RegisterVBScriptEngine();
        tarnix::RegisterJScriptEngine();
        tarnix::RegisterCollectionClasses();
        tarnix::RegisterStreamClasses();
    }
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new IntegrationEnvironment);

}  // namespace
