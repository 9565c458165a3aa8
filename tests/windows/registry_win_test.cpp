// The settings store on the real registry: value types kept apart, absent
// against wrong type, keys deleted behind an open key, case-blind names.
#include "platform/registry.h"

#include "temp_dir.h"
#include "test_store.h"

#include <gtest/gtest.h>

#include <windows.h>

using namespace tavrix;
using platform::ReadStatus;
using platform::Registry;

namespace {

// Fixture: dir is declared before registry, so the temporary folder exists when the store is
// opened on its file "r", and the store is destroyed before the folder.
class WindowsRegistry : public ::testing::Test {
protected:
    test::TempDir dir;
    std::unique_ptr<Registry> registry = test::openTestStore(dir.file("r"));
};

TEST_F(WindowsRegistry, ReadsKeepAbsentAndWrongTypeApart)
{
    auto key = registry->openKey("\\SOFTWARE\\TAVRIX", Registry::Open::Create);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->writeText("gSerNr", "QX1234"));
    ASSERT_TRUE(key->writeDword("xInit", 1));

    // Each case gives, for one value name, the status expected from readText and from readDword,
    // so a value of the other type reads WrongType while a missing one reads Absent.
    struct Case { const char* label; const char* name; ReadStatus text; ReadStatus dword; };
    // The last case asks for "XINIT" and finds the DWORD written as "xInit", so value names match
    // regardless of case.
    const Case cases[] = {
        {"text value", "gSerNr", ReadStatus::Ok, ReadStatus::WrongType},
        {"dword value", "xInit", ReadStatus::WrongType, ReadStatus::Ok},
        {"absent value", "RS232Com", ReadStatus::Absent, ReadStatus::Absent},
        {"name in other case", "XINIT", ReadStatus::WrongType, ReadStatus::Ok},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(key->readText(c.name).status, c.text) << c.label;
        EXPECT_EQ(key->readDword(c.name).status, c.dword) << c.label;
    }
    // The contents are checked only after every status matches, once for each type.
    EXPECT_EQ(key->readText("gSerNr").value, "QX1234");
    EXPECT_EQ(key->readDword("xInit").value, 1u);
}

TEST_F(WindowsRegistry, ValuesLandInTheRealRegistryWithTheirTypes)
{
    auto key = registry->openKey("\\SOFTWARE\\TAVRIX\\ONLINE", Registry::Open::Create);
    ASSERT_TRUE(key);
    // Windows-1252 bytes stay as they are: "Einträge".
    ASSERT_TRUE(key->writeText("RES_SERVICE_MESSAGE", "Eintr\xE4ge"));
    ASSERT_TRUE(key->writeDword("Count", 0xDEADBEEF));

    // Rebuilds where the test store lives under HKEY_LOCAL_MACHINE: SOFTWARE\TavrixTests\, then
    // the store file's path with '\\', '/' and ':' turned into '_' (e.g. "C:\t\r" gives "C__t_r"),
    // then the key's own path.
    const std::string full = "SOFTWARE\\TavrixTests\\" + [&] {
        std::string n;
        for (char c : dir.file("r"))
            n += (c == '\\' || c == '/' || c == ':') ? '_' : c;
        return n;
    }() + "\\SOFTWARE\\TAVRIX\\ONLINE";
    HKEY h = nullptr;
    // KEY_WOW64_64KEY reads the 64-bit registry view, where the test expects the store's keys to
    // be.
    ASSERT_EQ(::RegOpenKeyExA(HKEY_LOCAL_MACHINE, full.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &h), ERROR_SUCCESS);
    DWORD type = 0;
    char text[64] = {};
    // size is in and out: the buffer's capacity going in, the stored byte count coming back; text
    // is zeroed so the comparison below stops at the end of the value.
    DWORD size = sizeof text;
    EXPECT_EQ(::RegQueryValueExA(h, "RES_SERVICE_MESSAGE", nullptr, &type, reinterpret_cast<BYTE*>(text), &size),
              ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // The ANSI call returns the byte 0xE4 unchanged, so the store wrote the Windows-1252 bytes
    // without converting them.
    EXPECT_EQ(std::string(text), "Eintr\xE4ge");
    DWORD number = 0;
    // Reset because the previous query overwrote size with the text's length.
    size = sizeof number;
    EXPECT_EQ(::RegQueryValueExA(h, "Count", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(number, 0xDEADBEEFu);
    // A binary value is neither text nor a number.
    const BYTE raw[3] = {1, 2, 3};
    // A second handle with KEY_SET_VALUE, since h was opened for reading only.
    HKEY w = nullptr;
    ASSERT_EQ(::RegOpenKeyExA(HKEY_LOCAL_MACHINE, full.c_str(), 0, KEY_SET_VALUE | KEY_WOW64_64KEY, &w), ERROR_SUCCESS);
    ASSERT_EQ(::RegSetValueExA(w, "Blob", 0, REG_BINARY, raw, sizeof raw), ERROR_SUCCESS);
    ::RegCloseKey(w);
    ::RegCloseKey(h);
    EXPECT_EQ(key->readText("Blob").status, ReadStatus::WrongType);
    EXPECT_EQ(key->readDword("Blob").status, ReadStatus::WrongType);
}

TEST_F(WindowsRegistry, AKeyDeletedBehindAnOpenKeyReadsAbsentAndRefusesWrites)
{
    auto key = registry->openKey("\\SOFTWARE\\TAVRIX\\ONLINE", Registry::Open::Create);
    ASSERT_TRUE(key);
    ASSERT_TRUE(key->writeText("REQ_STATUS", "1"));
    // The parent key is deleted while key still holds its subkey open.
    ASSERT_TRUE(registry->deleteKey("\\SOFTWARE\\TAVRIX"));
    EXPECT_FALSE(registry->keyExists("\\SOFTWARE\\TAVRIX\\ONLINE"));
    // Reading through the stale key gives Absent, not WrongType.
    EXPECT_EQ(key->readText("REQ_STATUS").status, ReadStatus::Absent);
    // The write is refused rather than creating the key again.
    EXPECT_FALSE(key->writeText("REQ_STATUS", "1"));
    EXPECT_FALSE(registry->openKey("\\SOFTWARE\\TAVRIX", Registry::Open::Existing));
}

TEST_F(WindowsRegistry, ListsValuesAndSubkeysAndDeletesValues)
{
    // The path's doubled and trailing backslashes, and the missing leading one, normalize to
    // "SOFTWARE\\TAVRIX", as the next check shows.
    auto key = registry->openKey("SOFTWARE\\\\TAVRIX\\", Registry::Open::Create);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->path(), "SOFTWARE\\TAVRIX");
    ASSERT_TRUE(key->writeText("a", "1"));
    ASSERT_TRUE(key->writeDword("b", 2));
    // A subkey is created so that values() is seen to count only the two values and subKeyNames()
    // to list only the subkey.
    ASSERT_TRUE(registry->openKey("\\SOFTWARE\\TAVRIX\\ONLINE", Registry::Open::Create));
    auto values = key->values();
    ASSERT_TRUE(values);
    ASSERT_EQ(values->size(), 2u);
    auto subkeys = key->subKeyNames();
    ASSERT_TRUE(subkeys);
    EXPECT_EQ(*subkeys, std::vector<std::string>{"ONLINE"});
    // Deleting "A" removes "a" (case-blind); deleting it a second time finds nothing and returns
    // false.
    EXPECT_TRUE(key->deleteValue("A"));
    EXPECT_EQ(key->readText("a").status, ReadStatus::Absent);
    EXPECT_FALSE(key->deleteValue("a"));
}

TEST(WindowsStore, TheDefaultStoreIsTheRegistryAndSqliteFilesAreNotSupported)
{
    auto store = platform::openDefaultStore();
    EXPECT_EQ(store.file, "HKEY_LOCAL_MACHINE");
    ASSERT_TRUE(store.registry);
    EXPECT_TRUE(store.registry->keyExists("\\SOFTWARE"));
    // An empty path, the store's root, cannot be deleted.
    EXPECT_FALSE(store.registry->deleteKey(""));
    // On Windows a SQLite file cannot be opened as a store; the result's state is Failed.
    EXPECT_EQ(platform::openSqliteStore("x.sqlite3").state, platform::StoreState::Failed);
}

} // namespace
