// The Tarnix object's configuration file: where it lies (ConfigFile) and
// reading and writing it (Config) from both script languages.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "automation/safearray.h"
#include "platform/process_paths.h"
#include "platform/win32_error.h"
#include "support/dispatch_call.h"
#include "unit/store/app_folder.h"
#include "unit/system/system_fixture.h"

namespace tarnix::testing {
namespace {

using namespace testing_support;

std::string ReadWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ConfigFileForScript, ReplacesTheExtensionOfTheFileNameOnly) {
    const struct {
        const char* script;
        const char* config;
    } cases[] = {
        {"/srv/app/main.kem", "/srv/app/main.ini"},
        {"/srv/app/main", "/srv/app/main.ini"},        // no extension: appended
        {"/srv/app.v2/main", "/srv/app.v2/main.ini"},  // a folder's '.' is no extension
        {"/srv/app.v2/main.test.kem", "/srv/app.v2/main.test.ini"},  // only the last one goes
        {"/srv/app/.hidden", "/srv/app/.hidden.ini"},  // a leading '.' starts the name
        {"main.kem", "main.ini"},
    };
    for (const auto& c : cases) EXPECT_EQ(ConfigFileForScript(c.script), c.config) << c.script;
}

class SystemConfigTest : public SystemFixture {
protected:
    // A copy of the fixture INI in the application folder, made the
    // configuration file.
    std::string UseFixture() {
        const std::string path = app.app() + "/settings.ini";
        std::filesystem::copy_file(TARNIX_TEST_DATA_DIR "/system/config.ini", path);
        system->SetConfigFile(path);
        return path;
    }

    AppFolder app;  // before the System object, which reads the main script's path
};

TEST_F(SystemConfigTest, ConfigFileFollowsTheMainScript) {
    EXPECT_EQ(Output(u"VBScript", "Out.Echo Tarnix.ConfigFile\n"), app.app() + "/main.ini\n");

    // A main script without extension in a folder whose name has a dot.
    AppFolder::WriteAt(app.root() + "/v1.2/run", "");
    ASSERT_TRUE(SetMainScriptPath(app.root() + "/v1.2/run"));
    system = CreateSystemObject();
    EXPECT_EQ(Output(u"JScript", "Out.Echo(Tarnix.ConfigFile);\n"), app.root() + "/v1.2/run.ini\n");
}

TEST_F(SystemConfigTest, ConfigFileIsWritable) {
    EXPECT_EQ(Output(u"VBScript",
                     "Tarnix.ConfigFile = \"conf\\site.ini\"\n"
                     "Out.Echo Tarnix.ConfigFile\n"
                     "Tarnix.ConfigFile = \"/etc/tarnix/other.ini\"\n"
                     "Out.Echo Tarnix.ConfigFile\n"),
              AppPath() + "conf/site.ini\n/etc/tarnix/other.ini\n");
    EXPECT_EQ(system->configFile(), "/etc/tarnix/other.ini");
}

TEST_F(SystemConfigTest, ListsSectionsKeysAndValues) {
    UseFixture();
    EXPECT_EQ(
        Output(u"VBScript",
               "s = Tarnix.Config()\n"
               "Out.Echo LBound(s), UBound(s), Join(s, \"|\")\n"
               "Out.Echo Join(Tarnix.Config(\"DATABASE\"), \"|\")\n"
               "Out.Echo Join(Tarnix.Config(\"mail\"), \"|\")\n"
               "Out.Echo UBound(Tarnix.Config(\"Options\")), UBound(Tarnix.Config(\"None\"))\n"
               "Out.Echo Tarnix.Config(\"Database\", \"pool size\")\n"
               "Out.Echo Tarnix.Config(\"Database\", \"Path\")\n"
               "Out.Echo \"[\" & Tarnix.Config(\"Mail\", \"From\") & \"]\"\n"
               "Out.Echo \"[\" & Tarnix.Config(\"Mail\", \"Empty\") & \"]\"\n"
               "Out.Echo \"[\" & Tarnix.Config(\"Mail\", \"Missing\") & \"]\"\n"
               "Out.Echo TypeName(Tarnix.Config(\"Database\", \"Timeout\"))\n"),
        "0 2 Database|Mail|Options\n"
        "Path|Timeout|Pool Size\n"
        "Server|From|Empty\n"
        "-1 -1\n"
        "4\n"
        "data\\app.db\n"
        "[  Tarnix Robot  ]\n"
        "[]\n"
        "[]\n"
        "String\n");
    EXPECT_EQ(Output(u"JScript",
                     "Out.Echo(new VBArray(Tarnix.Config()).toArray().join('|'));\n"
                     "Out.Echo(new VBArray(Tarnix.Config('Mail')).toArray().join('|'));\n"
                     "Out.Echo(Tarnix.Config('mail', 'server'));\n"),
              "Database|Mail|Options\nServer|From|Empty\nmail.example.org\n");
}

TEST_F(SystemConfigTest, AMissingFileHasNoSections) {
    system->SetConfigFile(app.app() + "/absent.ini");
    EXPECT_EQ(
        Output(u"VBScript",
               "Out.Echo UBound(Tarnix.Config()), \"[\" & Tarnix.Config(\"a\", \"b\") & \"]\"\n"),
        "-1 []\n");
}

TEST_F(SystemConfigTest, WritesKeepTheRestOfTheFile) {
    const std::string path = UseFixture();
    EXPECT_EQ(Output(u"VBScript",
                     "Tarnix.Config(\"Mail\", \"Port\") = 25\n"
                     "Tarnix.Config(\"database\", \"TIMEOUT\") = \"60\"\n"
                     "Tarnix.Config(\"New Part\", \"Greeting\") = \"hello world\"\n"
                     "Out.Echo Tarnix.Config(\"Mail\", \"Port\"), Tarnix.Config(\"Database\", "
                     "\"Timeout\"), Tarnix.Config(\"new part\", \"greeting\")\n"
                     "Out.Echo Join(Tarnix.Config(), \"|\")\n"),
              "25 60 hello world\nDatabase|Mail|Options|New Part\n");
    // Another engine sees the file as written.
    EXPECT_EQ(Output(u"JScript", "Out.Echo(Tarnix.Config('Mail', 'Port'));\n"), "25\n");
    const std::string text = ReadWholeFile(path);
    EXPECT_NE(text.find("; the pool grows on demand\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Timeout=60\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Empty=\nPort=25\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[New Part]\nGreeting=hello world\n"), std::string::npos) << text;
}

TEST_F(SystemConfigTest, ArgumentsThatAreNoText) {
    UseFixture();
    IDispatch* d = system->dispatch();
    const DISPID config = IdOf(d, u"Config");
    // Arrays and plain IUnknown values are refused; numbers become text.
    Variant array;
    array.vt = VT_ARRAY | VT_VARIANT;
    array.parray = SafeArrayCreateVector(VT_VARIANT, 0, 1);
    Variant unknown;
    unknown.vt = VT_UNKNOWN;
    unknown.punkVal = system->dispatch();
    unknown.punkVal->AddRef();
    Variant result;
    EXPECT_EQ(Call(d, config, DISPATCH_PROPERTYGET, {array}, &result), TYPE_E_TYPEMISMATCH);
    EXPECT_EQ(Call(d, config, DISPATCH_PROPERTYGET, {Str(u"Mail"), unknown}, &result),
              TYPE_E_TYPEMISMATCH);
    EXPECT_EQ(Put(d, config, DISPATCH_PROPERTYPUT, {Str(u"Mail"), Str(u"Port")}, array),
              TYPE_E_TYPEMISMATCH);
    EXPECT_EQ(Put(d, config, DISPATCH_PROPERTYPUT, {I4(7), I4(8)}, I4(9)), S_OK);
    Variant seven;
    ASSERT_EQ(Call(d, config, DISPATCH_PROPERTYGET, {Str(u"7"), Str(u"8")}, &seven), S_OK);
    EXPECT_EQ(TextOf(seven), u"9");

    // A key that cannot be stored is an error the script sees.
    const test::ScriptOutcome r = Run(u"VBScript", "Tarnix.Config(\"Mail\") = \"no key\"\n");
    ASSERT_TRUE(r.error.reported);
    EXPECT_EQ(uint32_t(r.error.scode), uint32_t(HRESULT_FROM_WIN32(ERROR_INVALID_PARAMETER)));
    EXPECT_EQ(Output(u"VBScript",
                     "On Error Resume Next\n"
                     "x = Tarnix.Config(Array(\"Mail\"))\n"
                     "Out.Echo Err.Number\n"),
              "13\n");
}

}  // namespace
}  // namespace tarnix::testing
