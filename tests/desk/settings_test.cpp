// GetReg, SetReg and the operating-system description.
#include "desk_settings/settings.h"
#include "platform/scripted_host.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

namespace tavrix::test {
namespace {

using platform::Registry;
using platform::ValueType;

// The version text given to every Settings here; SetReg stores it unchanged as xVersion, so the
// written values and the read-back are checked against this same constant.
constexpr const char* kVersion = "Version 3.30  Rev. K5     November  2008";

// Each test gets its own temporary directory and SQLite registry. Settings sees later changes to
// state and serNr, because SetReg writes the values the tests set after construction.
class SettingsTest : public ::testing::Test {
protected:
    // Opens with Create, so calling this would itself make the key; tests that check whether the
    // key exists do so before calling it.
    std::unique_ptr<platform::RegistryKey> key() { return registry->openKey(desk_settings::kSettingsKey, Registry::Open::Create); }

    TempDir dir;
    // Members are initialized in declaration order: dir must come before registry, whose file lies
    // in it, and registry before settings, which takes its raw pointer.
    std::unique_ptr<Registry> registry = platform::openSqliteRegistry(dir.file("registry.sqlite3"));
    platform::ScriptedHost host;
    device::ProgramState state;
    std::string serNr;
    desk_settings::Settings settings{registry.get(), host, state, serNr, kVersion};
};

TEST_F(SettingsTest, FirstStartCreatesTheKeyEmptyAndReadsNothing)
{
    // A value set before GetReg, so the test can show that a first start leaves the state as it
    // was.
    state.RS232Com = 3;
    settings.GetReg();
    ASSERT_TRUE(registry->keyExists(desk_settings::kSettingsKey));
    EXPECT_TRUE(key()->values()->empty());
    EXPECT_EQ(state.RS232Com, 3);
    // No status and no beep: an absent key is a first start, unlike an existing key without xInit
    // (see MissingXInitIsAReadErrorAndNothingElseIsRead).
    EXPECT_TRUE(host.events().empty());
}

TEST_F(SettingsTest, SetRegWritesTheElevenValuesInOrder)
{
    // GetReg first, so the key exists; SetReg on an absent key only creates it (see
    // SetRegWithoutTheKeyCreatesItAndWritesNothing).
    settings.GetReg();
    state.xInit = true;
    state.gOSName = "Linux";
    state.RS232Com = 2;
    state.USBCom = 4;
    // The trailing newline here and the carriage return below are stored and read back unchanged,
    // with no trimming.
    serNr = "QX0815\n";
    state.gMicrocode = "V2.1\r";
    state.gPlattformID = "Linux";
    state.oOSVersionNr = "6.1";
    state.oOSSystemBuild = "6.1.0-18-amd64";
    state.oOSSystemRevision = "Kein Servicepack installiert";
    settings.SetReg();

    auto values = key()->values();
    ASSERT_TRUE(values);
    // Checked by index, so the store must list the values in the order SetReg writes them;
    // xVersion comes from the constructor argument, not from state.
    const std::vector<std::tuple<std::string, ValueType, std::string, std::uint32_t>> expected = {
        {"xInit", ValueType::Dword, "", 1},
        {"xOS-Version", ValueType::Text, "Linux", 0},
        {"RS232Com", ValueType::Dword, "", 2},
        {"USBCom", ValueType::Dword, "", 4},
        {"xVersion", ValueType::Text, kVersion, 0},
        {"gSerNr", ValueType::Text, "QX0815\n", 0},
        {"gMicrocode", ValueType::Text, "V2.1\r", 0},
        {"gPlattformID", ValueType::Text, "Linux", 0},
        {"oOSVersionNr", ValueType::Text, "6.1", 0},
        {"oOSSystemBuild", ValueType::Text, "6.1.0-18-amd64", 0},
        {"oOSSystemRevision", ValueType::Text, "Kein Servicepack installiert", 0},
    };
    ASSERT_EQ(values->size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [name, type, text, dword] = expected[i];
        EXPECT_EQ((*values)[i].name, name);
        // The value name follows each failure, so a mismatch shows which of the eleven values it
        // is.
        EXPECT_EQ((*values)[i].type, type) << name;
        if (type == ValueType::Text)
            EXPECT_EQ((*values)[i].text, text) << name;
        else
            EXPECT_EQ((*values)[i].dword, dword) << name;
    }

    // And back.
    device::ProgramState fresh;
    std::string freshSerNr;
    // A second Settings on the same registry with a fresh state reads back what the first one
    // wrote.
    desk_settings::Settings reader{registry.get(), host, fresh, freshSerNr, kVersion};
    reader.GetReg();
    EXPECT_TRUE(fresh.xInit);
    EXPECT_EQ(fresh.RS232Com, 2);
    EXPECT_EQ(fresh.USBCom, 4);
    EXPECT_EQ(freshSerNr, "QX0815\n");
    EXPECT_EQ(fresh.gMicrocode, "V2.1\r");
    EXPECT_EQ(fresh.oOSSystemBuild, "6.1.0-18-amd64");
    // gOSName is written as xOS-Version but GetReg does not fill it in.
    EXPECT_TRUE(fresh.gOSName.empty());   // not read back
    EXPECT_TRUE(host.events().empty());
}

TEST_F(SettingsTest, SetRegWithoutTheKeyCreatesItAndWritesNothing)
{
    state.xInit = true;
    // The key is absent here, so this first SetReg creates it and writes no values; the second one
    // finds the key and writes all eleven.
    settings.SetReg();
    ASSERT_TRUE(registry->keyExists(desk_settings::kSettingsKey));
    EXPECT_TRUE(key()->values()->empty());
    settings.SetReg();
    EXPECT_EQ(key()->values()->size(), 11u);
}

TEST_F(SettingsTest, MissingXInitIsAReadErrorAndNothingElseIsRead)
{
    auto k = key();
    k->writeDword("RS232Com", 2);
    k->writeText("gSerNr", "QX0815\n");
    state.RS232Com = 1;
    serNr = "old";
    // The key exists but has no xInit: one error status and one beep, and reading stops there, so
    // RS232Com stays 1 and serNr stays "old".
    settings.GetReg();
    EXPECT_EQ(host.statuses(), std::vector<std::string>{"Error, can't read from WINDOWS-'Registry' ..."});
    EXPECT_EQ(host.beeps(), 1);
    EXPECT_EQ(state.RS232Com, 1);
    EXPECT_EQ(serNr, "old");
}

TEST_F(SettingsTest, MissingTextsReadAsEmpty)
{
    auto k = key();
    k->writeDword("xInit", 0);
    // Stored as 0x102, but only the low byte 0x02 is taken, so RS232Com becomes 2.
    k->writeDword("RS232Com", 0x102);   // the low byte counts
    k->writeDword("USBCom", 4);
    serNr = "old";
    state.gMicrocode = "old";
    settings.GetReg();
    EXPECT_TRUE(host.events().empty());
    EXPECT_EQ(state.RS232Com, 2);
    EXPECT_EQ(state.USBCom, 4);
    // Missing texts overwrite the old values with empty strings, unlike a missing xInit, which
    // leaves everything as it was.
    EXPECT_EQ(serNr, "");
    EXPECT_EQ(state.gMicrocode, "");
}

TEST_F(SettingsTest, ValueOfTheOtherKindStopsTheReading)
{
    auto k = key();
    k->writeDword("xInit", 1);
    k->writeDword("RS232Com", 2);
    // USBCom is stored as text where a DWORD is read: xInit and RS232Com before it are taken,
    // USBCom stays at its default of 0, and gSerNr after it is not read.
    k->writeText("USBCom", "COM5");
    k->writeText("gSerNr", "QX0815\n");
    settings.GetReg();
    EXPECT_EQ(host.lastStatus(), "Error, can't read from WINDOWS-'Registry' ...");
    EXPECT_TRUE(state.xInit);
    EXPECT_EQ(state.RS232Com, 2);
    EXPECT_EQ(state.USBCom, 0);
    EXPECT_EQ(serNr, "");
}

// A store that may not be written: the settings are read, and the write
// error shows only in the status line.
TEST_F(SettingsTest, WriteProtectedStoreIsReadAndWritingShowsTheStatus)
{
    auto k = key();
    k->writeDword("xInit", 1);
    k->writeDword("RS232Com", 2);
    k->writeDword("USBCom", 5);
    k->writeText("gSerNr", "QX0815");
    // The values were written through the writable registry; the same file is now opened
    // read-only, and the open reports ReadOnly.
    auto readOnly = platform::openSqliteStore(dir.file("registry.sqlite3"), platform::StoreAccess::ReadOnly);
    ASSERT_EQ(readOnly.state, platform::StoreState::ReadOnly);
    desk_settings::Settings protectedSettings{readOnly.registry.get(), host, state, serNr, kVersion};
    protectedSettings.GetReg();
    EXPECT_TRUE(host.events().empty());
    EXPECT_TRUE(state.xInit);
    EXPECT_EQ(state.RS232Com, 2);
    EXPECT_EQ(state.USBCom, 5);
    EXPECT_EQ(serNr, "QX0815");

    state.RS232Com = 7;
    // The write fails with one status and one beep but no message box, and the stored RS232Com
    // stays 2 rather than 7.
    protectedSettings.SetReg();
    EXPECT_EQ(host.statuses(), std::vector<std::string>{"Error, can't write into WINDOWS-'Registry' ..."});
    EXPECT_EQ(host.beeps(), 1);
    EXPECT_TRUE(host.boxes().empty());
    EXPECT_EQ(key()->readDword("RS232Com").value, 2u);
}

TEST_F(SettingsTest, WithoutAStoreNothingHappens)
{
    // With a null registry, GetReg and SetReg both do nothing and report nothing.
    desk_settings::Settings none{nullptr, host, state, serNr, kVersion};
    state.RS232Com = 3;
    none.GetReg();
    none.SetReg();
    EXPECT_EQ(state.RS232Com, 3);
    EXPECT_TRUE(host.events().empty());
}

TEST(OsDescription, RowsByPlatform)
{
    struct Case {
        platform::OsVersion os;
        desk_settings::OsDescription expected;
    };
    // The second and third numbers are joined with a dot (3 and 10 give "3.10"), and an empty
    // service text becomes the fixed no-service-pack text. An unknown platform id such as 7 gives
    // an empty gOSName and its number as gPlattformID. On Linux the build is the kernel release
    // string, not the number.
    const Case cases[] = {
        {{0, 3, 10, 0, "", "", ""}, {"Windows 3.1", "Windows 3.1", "3.10", "0", "Kein Servicepack installiert"}},
        {{1, 4, 10, 2222, "A", "", ""}, {"Windows 95 oder 98", "Windows 95 or 98/ME", "4.10", "2222", "A"}},
        {{2, 5, 1, 2600, "Service Pack 3", "", ""},
         {"Windows NT, 2000 or XP", "Windows NT, 2000/03 or XP", "5.1", "2600", "Service Pack 3"}},
        {{7, 1, 0, 5, "", "", ""}, {"", "7", "1.0", "5", "Kein Servicepack installiert"}},
        {{platform::kPlatformLinux, 6, 1, 0, "", "Linux", "6.1.0-18-amd64"},
         {"Linux", "Linux", "6.1", "6.1.0-18-amd64", "Kein Servicepack installiert"}},
    };
    for (const auto& c : cases) {
        auto d = desk_settings::describeOs(c.os);
        // The platform id follows each failure, so a mismatch shows which case failed.
        EXPECT_EQ(d.gOSName, c.expected.gOSName) << c.os.platformId;
        EXPECT_EQ(d.gPlattformID, c.expected.gPlattformID) << c.os.platformId;
        EXPECT_EQ(d.oOSVersionNr, c.expected.oOSVersionNr) << c.os.platformId;
        EXPECT_EQ(d.oOSSystemBuild, c.expected.oOSSystemBuild) << c.os.platformId;
        EXPECT_EQ(d.oOSSystemRevision, c.expected.oOSSystemRevision) << c.os.platformId;
    }
}

} // namespace
} // namespace tavrix::test
