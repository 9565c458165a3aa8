// The exchange key: first start with no key, the write counter, reading a
// value of the wrong type, recreating a key that went away, and umlauts.
#include "watch_fixture.h"

namespace tavrix::test {
namespace {

using platform::ServiceState;

// With no exchange key in the store, ServiceMain reports only Stopped. Every request and result
// value named below then reads back as empty, while the timestamp, the message and the counter are
// filled in.
TEST_F(WatchTest, FirstStartWithNoKeyCreatesItAndStops)
{
    service = makeService();
    // The stamp is taken before ServiceMain runs, so the stored RES_SERVICE_TIMESTAMP is compared
    // with the moment of the attempt.
    const std::string attempt = stamp();
    service->ServiceMain();
    EXPECT_EQ(reports, std::vector<ServiceState>{ServiceState::Stopped});
    for (const char* name : {"REQ_COMNUM", "REQ_INTERVALL", "REQ_LOGFILEPATH", "REQ_LOGFILETYPE", "REQ_STATUS",
                             "RES_TS", "RES_TSOLD", "RES_INTERVALL", "RES_PULSES"})
        EXPECT_EQ(stored(name), "") << name;
    EXPECT_EQ(stored("RES_SERVICE_TIMESTAMP"), attempt);
    EXPECT_EQ(stored("RES_SERVICE_MESSAGE"), "Stop wegen fehlender Einträge in REQ_XXX in Registry !");
    // The counter is stored with its value before it advances, so the first write of a fresh
    // service gives "0" (compare 7 stored and 8 kept in the next test).
    EXPECT_EQ(stored("RES_COUNTER"), "0");
    ASSERT_EQ(eventLines().size(), 1u);
    // An event line starts with its type and a tab; the last test of the feed tests expects 4
    // there for information.
    EXPECT_EQ(eventLines()[0].substr(0, 2), "1\t");
    EXPECT_NE(eventLines()[0].find("\tStop wegen fehlender Einträge in REQ_XXX in Registry !\t"), std::string::npos);
    EXPECT_TRUE(sentToDevice().empty());
}

TEST_F(WatchTest, ReadingAMissingKeyWritesItsMessageAndTheCounter)
{
    // No key exists here: the read fails, yet the failure message and the counter still reach the
    // store.
    watch::ExchangeKey key(*registry);
    key.counter = 7;
    key.copy.REQ_COMNUM = "5";
    key.ReadExchangeKey();
    // The expected text holds two backslash characters between the path parts, since each "\\\\"
    // in the literal is two.
    EXPECT_EQ(key.copy.RES_SERVICE_MESSAGE,
              "Konnte Pfad-Eintrag in Registry HKEY_LOCAL_MACHINE\\\\SOFTWARE\\\\TAVRIX\\\\ONLINE nicht finden...");
    EXPECT_EQ(key.copy.REQ_COMNUM, "5");   // the rest of the copy stays
    EXPECT_EQ(stored("RES_SERVICE_MESSAGE"), key.copy.RES_SERVICE_MESSAGE);
    EXPECT_EQ(stored("RES_COUNTER"), "7");
    EXPECT_EQ(key.counter, 8u);
}

TEST_F(WatchTest, CounterStartsFromTheStoredNumberOrZero)
{
    struct Case { const char* label; const char* stored; std::vector<std::string> written; };
    // Each case starts a fresh ExchangeKey on a stored text. "41" goes on 41, 42, 43. A text that
    // is not a number, or an empty one, starts from 0.
    for (const Case& c : {Case{"number", "41", {"41", "42", "43"}}, Case{"text", "abc", {"0", "1", "2"}},
                          Case{"empty", "", {"0", "1", "2"}}}) {
        put("RES_COUNTER", c.stored);
        watch::ExchangeKey key(*registry);
        key.ReadExchangeKey();
        // The counter is loaded after the read has placed the stored text in the copy; the check
        // at the end of each case shows that text stays there unchanged.
        key.loadCounter();
        for (const auto& expected : c.written) {
            // Each write of RES_COUNTER stores the current counter and then advances it, so three
            // writes give three consecutive numbers.
            key.WriteExchangeValue("RES_COUNTER");
            EXPECT_EQ(stored("RES_COUNTER"), expected) << c.label;
        }
        EXPECT_EQ(key.copy.RES_COUNTER, c.stored) << c.label;   // the copy keeps the text read
    }
}

TEST_F(WatchTest, AValueOfAnotherTypeStopsTheRead)
{
    // The four request values are stored as text. REQ_STATUS is then stored as "1", so only the
    // value type of REQ_COMNUM is wrong.
    requests("3", "1", "/x", "0");
    put("REQ_STATUS", "1");
    {
        auto key = registry->openKey(watch::kExchangeKeyPath, platform::Registry::Open::Existing);
        ASSERT_TRUE(key->writeDword("REQ_COMNUM", 4));
    }
    watch::ExchangeKey key(*registry);
    key.copy.REQ_COMNUM = "old";
    key.copy.REQ_STATUS = "old";
    key.ReadExchangeKey();
    // Text-typed values still arrive. REQ_COMNUM, stored as a DWORD, keeps "old". REQ_STATUS,
    // stored as "1", keeps "old" too, so the read does not get as far as it.
    EXPECT_EQ(key.copy.REQ_INTERVALL, "1");
    EXPECT_EQ(key.copy.REQ_LOGFILETYPE, "0");
    EXPECT_EQ(key.copy.REQ_COMNUM, "old");
    EXPECT_EQ(key.copy.REQ_STATUS, "old");
    EXPECT_EQ(key.copy.RES_SERVICE_MESSAGE, "QUIRN-SERVICE -> Fehler beim Lesen aus der Registry");
}

TEST_F(WatchTest, WriteAllRecreatesAKeyThatWentAwayWithEmptyValues)
{
    watch::ExchangeKey key(*registry);
    key.copy.REQ_COMNUM = "3";
    key.copy.RES_TS = "2008-11-20 14:05:09";
    // The copy holds Windows-1252 bytes; stored() is compared with UTF-8 text below, while the
    // umlaut test reads the raw bytes.
    key.copy.RES_SERVICE_MESSAGE = platform::utf8ToCp1252("Quirn-Online-Service führt seine Aufgabe fort !");
    key.counter = 12;
    // When the key is made afresh, only the message and the counter carry the copy's values, and
    // the counter advances from 12 to 13 for the second write.
    key.WriteExchangeKey();   // no key: made afresh
    EXPECT_EQ(stored("REQ_COMNUM"), "");
    EXPECT_EQ(stored("RES_TS"), "");
    EXPECT_EQ(stored("RES_SERVICE_MESSAGE"), "Quirn-Online-Service führt seine Aufgabe fort !");
    EXPECT_EQ(stored("RES_COUNTER"), "12");
    key.WriteExchangeKey();   // now it is there: the copy
    EXPECT_EQ(stored("REQ_COMNUM"), "3");
    EXPECT_EQ(stored("RES_TS"), "2008-11-20 14:05:09");
    EXPECT_EQ(stored("RES_COUNTER"), "13");
}

// Without the key, writing one value neither creates the key nor advances the counter.
TEST_F(WatchTest, WriteOneValueDoesNothingWithoutTheKey)
{
    watch::ExchangeKey key(*registry);
    key.copy.REQ_STATUS = "1";
    key.WriteExchangeValue("REQ_STATUS");
    EXPECT_FALSE(registry->keyExists(watch::kExchangeKeyPath));
    EXPECT_EQ(key.counter, 0u);
}

TEST_F(WatchTest, UmlautsAreStoredAsWindows1252)
{
    watch::ExchangeKey key(*registry);
    key.ReadExchangeKey();
    key.copy.RES_SERVICE_MESSAGE = platform::utf8ToCp1252("Gewünschter COM-Port 3 ist verfügbar !");
    key.WriteExchangeValue("RES_SERVICE_MESSAGE");
    auto k = registry->openKey(watch::kExchangeKeyPath, platform::Registry::Open::Existing);
    // readText returns the stored bytes unconverted; 0xFC is ü in Windows-1252.
    EXPECT_EQ(k->readText("RES_SERVICE_MESSAGE").value, "Gew\xfcnschter COM-Port 3 ist verf\xfcgbar !");
}

} // namespace
} // namespace tavrix::test
