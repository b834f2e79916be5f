// Registers the engines and the classes every script host test needs.

#include <gtest/gtest.h>

#include "engines/jscript/jscript_engine.h"
#include "engines/vbscript/vbscript_engine.h"
#include "library/collection_classes.h"
#include "library/stream_classes.h"
#include "script/script_classes.h"

namespace tarnix {
namespace {

class ScriptEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        RegisterVBScriptEngine();
        RegisterJScriptEngine();
        RegisterCollectionClasses();
        RegisterStreamClasses();
        RegisterScriptClasses();
    }
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new ScriptEnvironment);

}  // namespace
}  // namespace tarnix
