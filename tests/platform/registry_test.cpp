/*
 * Tests a hierarchical store of named keys and typed values kept in an SQLite file: dword and text
 * values, names matched without case, key path normalization, deletion, and reads across
 * connections, threads and forked processes. RegistryTest opens a fresh registry in a temporary
 * folder for each test, and RegistryStore writes a small store, closes it and reopens it through
 * openSqliteStore, which reports a StoreState besides the registry. Some tests change permission
 * bits and open the store in a child without root through runUnprivileged, so the child's status
 * code names what went wrong. Other tests check that batches are seen whole, that a key deleted
 * under an open handle stays gone, and that a relaxed connection's log stays bounded.
 */
#include "platform/registry.h"

#include "damaged_stores.h"
#include "temp_dir.h"
#include "unprivileged.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tavrix::platform;
using tavrix::test::TempDir;
using tavrix::test::runUnprivileged;

namespace {

// Members are initialized in declaration order: dir exists before file names a path in it, and
// file is set before reg opens it, so the order of these three lines matters.
class RegistryTest : public ::testing::Test {
protected:
    TempDir dir;
    std::string file = dir.file("reg/registry.sqlite3");
    // reg is null if the file cannot be opened; tests that need it check it first.
    std::unique_ptr<Registry> reg = openSqliteRegistry(file);
};

TEST_F(RegistryTest, TypedValuesRoundTripAndKeepTheirType)
{
    ASSERT_TRUE(reg);
    auto key = reg->openKey("\\SOFTWARE\\TAVRIX", Registry::Open::Create);
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->writeDword("xInit", 1));
    // The largest 32-bit value must come back unchanged, with no loss through a signed type.
    EXPECT_TRUE(key->writeDword("Big", 0xFFFFFFFFu));
    // Non-ASCII text must come back byte for byte.
    EXPECT_TRUE(key->writeText("gSerNr", "QX-1234 Grüße"));
    EXPECT_TRUE(key->writeText("Empty", ""));

    EXPECT_EQ(key->readDword("xInit").value, 1u);
    EXPECT_EQ(key->readDword("Big").value, 0xFFFFFFFFu);
    EXPECT_EQ(key->readText("gSerNr").value, "QX-1234 Grüße");
    // An empty text is a stored value: status Ok with "", not Absent.
    auto empty = key->readText("Empty");
    EXPECT_EQ(empty.status, ReadStatus::Ok);
    EXPECT_EQ(empty.value, "");

    // Overwriting with the other type replaces the type too.
    EXPECT_TRUE(key->writeText("xInit", "1"));
    // The text "1" is not read back as the number 1; the stored type decides, and a mismatch
    // reports WrongType.
    EXPECT_EQ(key->readDword("xInit").status, ReadStatus::WrongType);
    EXPECT_EQ(key->readText("xInit").value, "1");
}

TEST_F(RegistryTest, AbsentAndWrongTypeAreDistinct)
{
    auto key = reg->openKey("\\SOFTWARE\\TAVRIX", Registry::Open::Create);
    key->writeText("gSerNr", "42");
    key->writeDword("RS232Com", 2);

    // asText picks readText or readDword; expected is the status that read must report.
    struct Case { const char* name; bool asText; ReadStatus expected; };
    const Case cases[] = {
        {"gSerNr", true, ReadStatus::Ok},
        {"gSerNr", false, ReadStatus::WrongType},
        {"RS232Com", false, ReadStatus::Ok},
        {"RS232Com", true, ReadStatus::WrongType},
        {"missing", true, ReadStatus::Absent},
        {"missing", false, ReadStatus::Absent},
    };
    for (const auto& c : cases) {
        // Only the status is compared, so the value of a failed read does not matter.
        auto status = c.asText ? key->readText(c.name).status : key->readDword(c.name).status;
        EXPECT_EQ(status, c.expected) << c.name << (c.asText ? " as text" : " as dword");
    }
}

TEST_F(RegistryTest, OpenWithoutCreateFailsOnMissingKeyAndCreateMakesParents)
{
    // Opening a missing key with Existing gives nullptr; Create on the deeper path then makes
    // SOFTWARE and SOFTWARE\TAVRIX as well, as the next lines show.
    EXPECT_EQ(reg->openKey("\\SOFTWARE\\TAVRIX", Registry::Open::Existing), nullptr);
    EXPECT_TRUE(reg->openKey("\\SOFTWARE\\TAVRIX\\ONLINE", Registry::Open::Create));
    EXPECT_TRUE(reg->keyExists("\\SOFTWARE"));
    EXPECT_TRUE(reg->keyExists("SOFTWARE\\TAVRIX"));   // the leading backslash is optional
    EXPECT_TRUE(reg->keyExists("\\software\\tavrix\\online"));   // case does not matter
    auto key = reg->openKey("\\software\\tavrix", Registry::Open::Existing);
    ASSERT_TRUE(key);
    // path() is the normalized form without the leading backslash, in the case each part was first
    // created with.
    EXPECT_EQ(key->path(), "SOFTWARE\\TAVRIX");   // the case it was created with
}

TEST_F(RegistryTest, NamesCompareWithoutCaseAndListingKeepsCreationOrder)
{
    auto key = reg->openKey("\\SOFTWARE\\TAVRIX", Registry::Open::Create);
    for (const char* name : {"xInit", "xOS-Version", "RS232Com", "USBCom"})
        key->writeText(name, name);
    // "XINIT" replaces the value of "xInit" in place: the listing below keeps four names with the
    // first spelling and position, while the text becomes "again".
    key->writeText("XINIT", "again");   // same value, other case
    auto values = key->values();
    ASSERT_TRUE(values);
    std::vector<std::string> names;
    for (const auto& v : *values)
        names.push_back(v.name);
    EXPECT_EQ(names, (std::vector<std::string>{"xInit", "xOS-Version", "RS232Com", "USBCom"}));
    EXPECT_EQ(key->readText("xinit").value, "again");

    reg->openKey("\\SOFTWARE\\TAVRIX\\ONLINE", Registry::Open::Create);
    reg->openKey("\\SOFTWARE\\TAVRIX\\Ports", Registry::Open::Create);
    // Subkeys are listed in creation order; the optional is dereferenced without a check.
    EXPECT_EQ(*key->subKeyNames(), (std::vector<std::string>{"ONLINE", "Ports"}));
}

TEST_F(RegistryTest, DeleteValueAndKeyWithSubkeys)
{
    auto key = reg->openKey("\\SOFTWARE\\TAVRIX", Registry::Open::Create);
    key->writeDword("a", 1);
    // Deleting ignores case, so "A" removes "a"; a second delete finds nothing and returns false.
    EXPECT_TRUE(key->deleteValue("A"));
    EXPECT_FALSE(key->deleteValue("a"));   // already gone
    EXPECT_EQ(key->readDword("a").status, ReadStatus::Absent);

    auto sub = reg->openKey("\\SOFTWARE\\TAVRIX\\ONLINE", Registry::Open::Create);
    sub->writeText("REQ_COMPORT", "COM3");
    // TAVRIXOTHER starts with the same characters as TAVRIX, so deleting TAVRIX must match whole
    // path parts and not a string prefix.
    reg->openKey("\\SOFTWARE\\TAVRIXOTHER", Registry::Open::Create)->writeDword("keep", 7);

    EXPECT_TRUE(reg->deleteKey("\\SOFTWARE\\TAVRIX"));
    EXPECT_FALSE(reg->keyExists("\\SOFTWARE\\TAVRIX\\ONLINE"));
    // A key whose name only begins like the deleted one stays.
    EXPECT_EQ(reg->openKey("\\SOFTWARE\\TAVRIXOTHER", Registry::Open::Existing)->readDword("keep").value, 7u);
    // An open handle to a deleted key reads Absent and cannot write.
    EXPECT_EQ(sub->readText("REQ_COMPORT").status, ReadStatus::Absent);
    EXPECT_FALSE(sub->writeText("REQ_COMPORT", "COM4"));
    // The root, "\\" normalized to "", cannot be deleted.
    EXPECT_FALSE(reg->deleteKey("\\"));   // the root stays
}

TEST_F(RegistryTest, NamesWithQuotesAndWildcardsAreJustNames)
{
    // The apostrophe, percent sign and underscore mean something in SQL literals and LIKE
    // patterns; they must be stored as plain characters.
    auto key = reg->openKey("\\SOFTWARE\\it's 100%_sure", Registry::Open::Create);
    ASSERT_TRUE(key);
    EXPECT_TRUE(key->writeText("x'); DROP TABLE vals; --", "v"));
    EXPECT_EQ(key->readText("x'); DROP TABLE vals; --").value, "v");
    EXPECT_TRUE(reg->openKey("\\SOFTWARE\\it's 100%_sure", Registry::Open::Existing));
    // Were "_" a wildcard, "100%Xsure" would match the key made above; it must not exist.
    EXPECT_FALSE(reg->keyExists("\\SOFTWARE\\it's 100%Xsure"));
}

TEST(RegistryPath, Normalization)
{
    struct Case { const char* in; std::optional<std::string> out; };
    // Leading and trailing separators are dropped and doubled ones collapse, "\\" and "" both name
    // the root "", and a tab makes the path invalid.
    const Case cases[] = {
        {"\\SOFTWARE\\TAVRIX", "SOFTWARE\\TAVRIX"},
        {"SOFTWARE\\TAVRIX\\", "SOFTWARE\\TAVRIX"},
        {"\\\\SOFTWARE\\\\TAVRIX", "SOFTWARE\\TAVRIX"},
        {"\\", ""},
        {"", ""},
        {"A\tB", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(normalizeKeyPath(c.in), c.out) << c.in;
    // A 256-character path is rejected as too long.
    EXPECT_EQ(normalizeKeyPath(std::string(256, 'k')), std::nullopt);
}

TEST_F(RegistryTest, ValueWrittenByOneConnectionIsSeenByTheNextReadOfAnother)
{
    auto other = openSqliteRegistry(file);
    ASSERT_TRUE(other);
    auto mine = reg->openKey("\\SOFTWARE\\TAVRIX\\ONLINE", Registry::Open::Create);
    auto theirs = other->openKey("\\SOFTWARE\\TAVRIX\\ONLINE", Registry::Open::Existing);
    ASSERT_TRUE(theirs);
    // Each write must show in the very next read on the other connection, with no cached value in
    // between; twenty rounds check that.
    for (std::uint32_t i = 0; i < 20; ++i) {
        ASSERT_TRUE(mine->writeDword("RES_COUNTER", i));
        EXPECT_EQ(theirs->readDword("RES_COUNTER").value, i);
    }
}

// Two processes hammer one key at once: each writes its own values and a
// shared one, and reads the shared one back. Nothing may be lost or torn.
TEST_F(RegistryTest, TwoProcessesWriteAndReadOneKeyAtOnce)
{
    // The key is made first, then the parent's connection is closed so that no open connection is
    // carried across fork; each child opens its own.
    reg->openKey("\\SOFTWARE\\TAVRIX\\ONLINE", Registry::Open::Create);
    reg.reset();
    constexpr int kWrites = 150;
    // Each failing step returns its own code from 10 to 15, which becomes the child's exit status;
    // 0 means every round passed.
    auto child = [&](char tag) -> int {
        auto r = openSqliteRegistry(file);
        if (!r)
            return 10;
        auto key = r->openKey("\\SOFTWARE\\TAVRIX\\ONLINE", Registry::Open::Existing);
        if (!key)
            return 11;
        const std::string mineA(400, tag);
        for (int i = 0; i < kWrites; ++i) {
            // Each child's own names are its tag plus the round, "A0" to "A149" and "B0" to
            // "B149", so the two never write the same name.
            if (!key->writeDword(std::string(1, tag) + std::to_string(i), static_cast<std::uint32_t>(i)))
                return 12;
            if (!key->writeText("shared", mineA + std::to_string(i)))
                return 13;
            auto seen = key->readText("shared");
            // A whole shared value is 400 letters plus at least one digit, so it has at least 401
            // characters.
            if (!seen.ok() || seen.value.size() < 401)
                return 14;
            // Whole text from one writer: 400 equal letters, then a number.
            char first = seen.value[0];
            // find_first_not_of(first) is 400 only when the first 400 characters are the same
            // letter and the next one differs: "AAA…A17" gives 400, while a mix of A and B gives a
            // smaller number.
            if ((first != 'A' && first != 'B') || seen.value.find_first_not_of(first) != 400)
                return 15;
        }
        return 0;
    };
    pid_t pids[2];
    for (int k = 0; k < 2; ++k) {
        pids[k] = fork();
        ASSERT_GE(pids[k], 0);
        // _exit ends the child without running the test framework's exit handlers, and carries the
        // lambda's code as the exit status.
        if (pids[k] == 0)
            _exit(child(k == 0 ? 'A' : 'B'));
    }
    // Each child must end normally with status 0; a nonzero status names the failing step.
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    auto r = openSqliteRegistry(file);
    auto key = r->openKey("\\SOFTWARE\\TAVRIX\\ONLINE", Registry::Open::Existing);
    auto values = key->values();
    ASSERT_TRUE(values);
    // 150 values from each child plus the one shared value: 2 × 150 + 1 = 301.
    EXPECT_EQ(values->size(), 2u * kWrites + 1);
    for (char tag : {'A', 'B'})
        for (int i = 0; i < kWrites; ++i)
            EXPECT_EQ(key->readDword(std::string(1, tag) + std::to_string(i)).value, static_cast<std::uint32_t>(i));
}

TEST(RegistryFile, DefaultFileFollowsEnvironment)
{
    const char* saved = std::getenv("TAVRIX_REGISTRY");
    // The value is copied because setenv may change what getenv's pointer shows.
    std::string keep = saved ? saved : "";
    setenv("TAVRIX_REGISTRY", "/tmp/x/reg.sqlite3", 1);
    // TAVRIX_REGISTRY, when set, names the file directly; without it the file goes under
    // XDG_CONFIG_HOME in tavrix/registry.sqlite3.
    EXPECT_EQ(defaultRegistryFile(), "/tmp/x/reg.sqlite3");
    unsetenv("TAVRIX_REGISTRY");
    setenv("XDG_CONFIG_HOME", "/tmp/cfg", 1);
    EXPECT_EQ(defaultRegistryFile(), "/tmp/cfg/tavrix/registry.sqlite3");
    unsetenv("XDG_CONFIG_HOME");
    if (saved)
        setenv("TAVRIX_REGISTRY", keep.c_str(), 1);
}

TEST(RegistryFile, UnopenableFileGivesNoStore)
{
    // The folder cannot be made below /proc, so no registry is returned.
    EXPECT_EQ(openSqliteRegistry("/proc/no/such/place/registry.sqlite3"), nullptr);
}

} // namespace

namespace {

// --- stores that cannot be written, and damaged ones ---

class RegistryStore : public ::testing::Test {
protected:
    // Each test gets its own folder, and file may be renamed before writeStore.
    TempDir dir;
    std::string file = dir.file("registry.sqlite3");

    // A store holding COM3 -> /dev/ttyUSB0, closed again.
    void writeStore()
    {
        // Opens read-write by default; the store is closed when it goes out of scope at the end of
        // this function.
        auto store = openSqliteStore(file);
        ASSERT_EQ(store.state, StoreState::Ready);
        ASSERT_TRUE(store.registry->openKey("\\SOFTWARE\\TAVRIX\\Ports", Registry::Open::Create)
                        ->writeText("COM3", "/dev/ttyUSB0"));
    }
};

// What a reader of a write-protected store must see; 0 when all holds.
int readsButCannotWrite(const std::string& file)
{
    // Returns 0 when all holds, 20 plus the state when the store did not open ReadOnly, 30 when
    // the value cannot be read, and 31 when any write went through; it runs in a child, so the
    // code is its exit status.
    auto store = openSqliteStore(file);
    if (store.state != StoreState::ReadOnly || !store.registry)
        return 20 + static_cast<int>(store.state);
    auto key = store.registry->openKey("\\SOFTWARE\\TAVRIX\\Ports", Registry::Open::Existing);
    if (!key || key->readText("COM3").value != "/dev/ttyUSB0")
        return 30;
    // Three kinds of write, a value, a new key and a key deletion; all must fail, and the first
    // one that succeeds stops the check.
    if (key->writeText("COM4", "/dev/ttyUSB1") || store.registry->openKey("\\NEW", Registry::Open::Create)
        || store.registry->deleteKey("\\SOFTWARE"))
        return 31;
    return 0;
}

TEST_F(RegistryStore, ForcedReadOnlyOpeningReadsAndRefusesWrites)
{
    writeStore();
    const std::string before = tavrix::test::readFile(file);
    // A writable file opens Ready, so the helper stops at its first check with 20 plus Ready.
    EXPECT_EQ(readsButCannotWrite(file), 20 + static_cast<int>(StoreState::Ready));   // a writable store opens Ready
    // ReadOnly is forced here although the file could be written.
    auto store = openSqliteStore(file, StoreAccess::ReadOnly);
    ASSERT_EQ(store.state, StoreState::ReadOnly);
    auto key = store.registry->openKey("\\SOFTWARE\\TAVRIX\\Ports", Registry::Open::Existing);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->readText("COM3").value, "/dev/ttyUSB0");
    EXPECT_FALSE(key->writeText("COM3", "/dev/ttyS9"));
    EXPECT_FALSE(key->deleteValue("COM3"));
    EXPECT_EQ(store.registry->openKey("\\NEW", Registry::Open::Create), nullptr);
    EXPECT_EQ(key->readText("COM3").value, "/dev/ttyUSB0");
    store.registry.reset();
    // The registry is closed first, so the byte comparison also covers anything written on close.
    EXPECT_TRUE(tavrix::test::readFile(file) == before) << "the file was changed";
    // A read-only opening of a missing file reports Absent and does not create it.
    EXPECT_EQ(openSqliteStore(dir.file("missing.sqlite3"), StoreAccess::ReadOnly).state, StoreState::Absent);
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing.sqlite3")));
}

// Reading goes through a URI: characters that mean something there stay part of the name.
TEST_F(RegistryStore, ReadOnlyOpeningTakesAnyFileName)
{
    // The name has "?", "#", "%41", "&" and "mode=rw", which carry meaning in a URI; all must stay
    // part of the file name.
    file = dir.file("odd ?#%41 name&mode=rw.sqlite3");
    writeStore();
    auto store = openSqliteStore(file, StoreAccess::ReadOnly);
    ASSERT_EQ(store.state, StoreState::ReadOnly);
    EXPECT_EQ(store.registry->openKey("\\SOFTWARE\\TAVRIX\\Ports", Registry::Open::Existing)->readText("COM3").value,
              "/dev/ttyUSB0");
    // "odd " is the name cut off at the "?", and it must not have been created.
    EXPECT_FALSE(std::filesystem::exists(dir.file("odd ")));
}

// The permission bits themselves: a read-only file, a read-only folder.
TEST_F(RegistryStore, WriteProtectedFileOrFolderIsStillRead)
{
    namespace fs = std::filesystem;
    writeStore();
    using P = fs::perms;
    struct Case { const char* label; P folder; P store; };
    const Case cases[] = {
        {"read-only file", P::all, P::owner_read | P::group_read | P::others_read},
        {"read-only folder", P::owner_read | P::owner_exec | P::group_read | P::group_exec | P::others_read
                                 | P::others_exec,
         P::all},
    };
    for (const auto& c : cases) {
        fs::permissions(file, c.store);
        fs::permissions(dir.path(), c.folder);
        // The check runs without root, since root is not held back by permission bits.
        const int status = runUnprivileged([&] { return readsButCannotWrite(file); });
        // Permissions are restored before the status is looked at, so the folder can still be
        // cleaned up after a skip or failure.
        fs::permissions(dir.path(), P::owner_all);
        fs::permissions(file, P::owner_read | P::owner_write);
        if (status == tavrix::test::kCannotDropRoot)
            GTEST_SKIP() << "cannot give up root here";
        EXPECT_EQ(status, 0) << c.label;
    }
    // No file in a folder that cannot be written: absent, not made.
    fs::remove(file);
    // Without the file, in a folder that cannot be written, a read-write opening must report
    // Absent and create nothing.
    fs::permissions(dir.path(), P::owner_read | P::owner_exec | P::others_read | P::others_exec);
    const int absent = runUnprivileged([&] { return static_cast<int>(openSqliteStore(file).state); });
    fs::permissions(dir.path(), P::owner_all);
    if (absent != tavrix::test::kCannotDropRoot) {
        EXPECT_EQ(absent, static_cast<int>(StoreState::Absent));
    }
}

TEST_F(RegistryStore, DamagedFilesAreReportedAndLeftAlone)
{
    // Each damaged file is opened both read-write and read-only.
    for (const auto& damaged : tavrix::test::makeDamagedStores(dir.path())) {
        const std::string before = tavrix::test::readFile(damaged.file);
        for (auto access : {StoreAccess::ReadWrite, StoreAccess::ReadOnly}) {
            auto store = openSqliteStore(damaged.file.string(), access);
            EXPECT_EQ(store.state, StoreState::Damaged) << damaged.label;
            EXPECT_EQ(store.registry, nullptr) << damaged.label;
            // file is reported even for a damaged store, as damagedStoreText needs it.
            EXPECT_EQ(store.file, damaged.file.string());
        }
        // Neither opening may have changed the damaged file.
        EXPECT_TRUE(tavrix::test::readFile(damaged.file) == before) << damaged.label << ": the file was changed";
    }
}

// A path that names no regular file is as unusable as a damaged file, and
// must be told the same way: not read as an empty store, not waited on.
TEST_F(RegistryStore, AStoreThatIsNoFileIsDamaged)
{
    // Paths that name something other than a regular file, from a helper, opened both ways.
    for (const auto& odd : tavrix::test::makeNonFileStores(dir.path())) {
        for (auto access : {StoreAccess::ReadWrite, StoreAccess::ReadOnly}) {
            auto store = openSqliteStore(odd.file.string(), access);
            EXPECT_EQ(store.state, StoreState::Damaged) << odd.label;
            EXPECT_EQ(store.registry, nullptr) << odd.label;
        }
    }
    // No "-wal" file may have been made beside /dev/null.
    EXPECT_FALSE(std::filesystem::exists("/dev/null-wal"));
}

TEST_F(RegistryStore, EmptyFileBecomesAFreshStore)
{
    tavrix::test::writeFile(file, "");
    // An empty file has nothing to read, so a read-only opening reports Absent, while a read-write
    // one turns it into a Ready store.
    EXPECT_EQ(openSqliteStore(file, StoreAccess::ReadOnly).state, StoreState::Absent);
    auto store = openSqliteStore(file);
    ASSERT_EQ(store.state, StoreState::Ready);
    EXPECT_TRUE(store.registry->openKey("\\SOFTWARE\\TAVRIX", Registry::Open::Create));
}

TEST(RegistryFile, DamagedStoreTextNamesTheFileAndTheWayOut)
{
    // The text must name the file as damaged, tell the user to move it aside and give a name
    // ending in ".damaged".
    const std::string text = damagedStoreText("/home/u/.config/tavrix/registry.sqlite3");
    EXPECT_NE(text.find("/home/u/.config/tavrix/registry.sqlite3 is damaged"), std::string::npos) << text;
    EXPECT_NE(text.find("Move it aside"), std::string::npos) << text;
    EXPECT_NE(text.find("registry.sqlite3.damaged"), std::string::npos) << text;
    // The message is one line.
    EXPECT_EQ(text.find('\n'), std::string::npos);
}

} // namespace

TEST(RegistryFile, NewStoreIsReadableAndWritableByItsOwnerOnly)
{
    TempDir dir;
    const std::string file = dir.file("new.sqlite3");
    {
        auto reg = openSqliteRegistry(file);
        ASSERT_TRUE(reg);
        ASSERT_TRUE(reg->openKey("\\SOFTWARE\\TAVRIX\\ONLINE", Registry::Open::Create)->writeText("REQ_LOGFILEPATH", "/x"));
    }
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // Masking with 0777 keeps only the permission bits: read and write for the owner, nothing for
    // the others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

namespace {

// A reader on a connection of its own sees a batch whole or not at all:
// the twelve values of each batch carry the same number, and every read of
// all of them (one statement) must find one number only.
TEST_F(RegistryTest, ABatchIsSeenWholeOrNotAtAll)
{
    ASSERT_TRUE(reg);
    auto key = reg->openKey("\\SOFTWARE\\TAVRIX\\ONLINE", Registry::Open::Create);
    ASSERT_TRUE(key);
    // batch(n) gives the twelve texts V0 to V11, each set to n.
    auto batch = [](int n) {
        std::vector<std::pair<std::string, std::string>> values;
        for (int i = 0; i < 12; ++i)
            values.emplace_back("V" + std::to_string(i), std::to_string(n));
        return values;
    };
    // The first batch is written before the other connection opens, so its key exists and every
    // read finds twelve values.
    ASSERT_TRUE(key->writeTexts(batch(0)));
    auto other = openSqliteRegistry(file);
    ASSERT_TRUE(other);
    auto otherKey = other->openKey("\\SOFTWARE\\TAVRIX\\ONLINE", Registry::Open::Existing);
    ASSERT_TRUE(otherKey);

    std::atomic<bool> done{false};
    std::atomic<int> torn{0}, reads{0};
    // The reader runs on its own connection and skips reads that fail or do not see all twelve
    // values.
    std::thread reader([&] {
        while (!done) {
            auto values = otherKey->values();
            if (!values || values->size() != 12)
                continue;
            ++reads;
            for (const auto& v : *values)
                if (v.text != values->front().text) {
                    ++torn;
                    break;
                }
        }
    });
    for (int n = 1; n <= 150; ++n)
        ASSERT_TRUE(key->writeTexts(batch(n)));
    done = true;
    reader.join();
    // At least one full read is needed, or zero torn reads would prove nothing.
    EXPECT_GT(reads.load(), 0);
    EXPECT_EQ(torn.load(), 0) << "reads that saw half a batch, of " << reads.load();
    // The last batch written was 150.
    EXPECT_EQ(key->readText("V11").value, "150");
}

TEST_F(RegistryTest, ABatchOnAKeyThatWentAwayWritesNothing)
{
    auto key = reg->openKey("\\SOFTWARE\\TAVRIX\\ONLINE", Registry::Open::Create);
    // The handle was opened before its key was deleted.
    ASSERT_TRUE(reg->deleteKey("\\SOFTWARE\\TAVRIX\\ONLINE"));
    const std::vector<std::pair<std::string, std::string>> values = {{"A", "1"}, {"B", "2"}};
    // The batch fails as a whole, and the key is not made again by it.
    EXPECT_FALSE(key->writeTexts(values));
    EXPECT_FALSE(reg->keyExists("\\SOFTWARE\\TAVRIX\\ONLINE"));
}

// A relaxed connection checkpoints at batches; one that writes single values
// only (a service whose detector is silent for days) must still keep its
// log from growing without end.
TEST_F(RegistryTest, RelaxedSingleWritesKeepTheLogBounded)
{
    reg.reset();
    // The default connection is closed, and the file is opened again with Relaxed durability.
    Store store = openSqliteStore(file, StoreAccess::ReadWrite, StoreDurability::Relaxed);
    ASSERT_EQ(store.state, StoreState::Ready);
    auto key = store.registry->openKey("\\SOFTWARE\\TAVRIX\\ONLINE", Registry::Open::Create);
    // 12000 single writes, with no batch in between.
    for (int i = 0; i < 12000; ++i)
        ASSERT_TRUE(key->writeText("RES_SERVICE_TIMESTAMP", std::to_string(i)));
    std::error_code ec;
    // The error_code form keeps file_size from throwing.
    const auto wal = std::filesystem::file_size(file + "-wal", ec);
    // 6000 × 4200 is 25,200,000 bytes.
    EXPECT_LT(wal, 6000u * 4200u);   // about four thousand pages at most, not twelve
    EXPECT_EQ(key->readText("RES_SERVICE_TIMESTAMP").value, "11999");
    // Another program's connection reads what it wrote.
    auto other = openSqliteRegistry(file);
    // A new connection must read the last value the relaxed one wrote.
    EXPECT_EQ(other->openKey("\\SOFTWARE\\TAVRIX\\ONLINE", Registry::Open::Existing)
                  ->readText("RES_SERVICE_TIMESTAMP").value, "11999");
}

} // namespace
