// Quirnsetup's launcher on a CD laid out in a temporary folder whose names
// differ in case from the ones the launcher asks for, with a starter that
// records every start and query and answers as told.
#pragma once

#include "platform/scripted_host.h"
#include "setup/launcher.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <stdexcept>
#include <filesystem>
#include <string>
#include <vector>

namespace tavrix::test {

class RecordingStarter : public setup::ProcessStarter {
public:
    bool start(const setup::StartRequest& request) override
    {
        starts.push_back(request);
        if (onStart)
            onStart(request);
        return startSucceeds;
    }
    std::optional<std::string> query(const std::vector<std::string>& argv) override
    {
        queries.push_back(argv);
        return queryAnswer;
    }

    bool startSucceeds = true;
    std::optional<std::string> queryAnswer = std::string("org.gnome.Evince.desktop\n");
    std::function<void(const setup::StartRequest&)> onStart;
    std::vector<setup::StartRequest> starts;
    std::vector<std::vector<std::string>> queries;
};

// The CD's folders and files as they lie on the disc, in other cases than
// the launcher writes them: handler, folder on the disc, file on the disc.
struct CdEntry {
    const char* handler;
    const char* folder;
    const char* file;
};

inline const std::vector<CdEntry>& cdEntries()
{
    static const std::vector<CdEntry> entries{
        {"Button2Click", "App", "INST_D_QUIRN_330.exe"},
        {"Button3Click", "App", "inst_gb_quirn_330.EXE"},
        {"Button12Click", "ADOBE", "adobeRdr90Deu.exe"},
        {"Button14Click", "ADOBE", "ADOBERDR90ENGL.EXE"},
        {"Button4Click", "txt", "Deu-Installation.txt"},
        {"Button13Click", "txt", "Engl-Installation.TXT"},
        {"Button5Click", "Pdf", "d-tavrix.pdf"},
        {"Button6Click", "Pdf", "GB-TAVRIX.PDF"},
        {"Button11Click", "Pdf", "f-Tavrix.pdf"},
        {"Button7Click", "Pdf", "I-Tavrix.PDF"},
        {"Button8Click", "Pdf", "s-tavrix.pdf"},
        {"Button9Click", "Pdf", "J-Tavrix.pdf"},
        {"Button10Click", "Pdf", "r-TAVRIX.pdf"},
        {"Button15Click", "Pdf", "Online-Doku-Deu.pdf"},
        {"Button16Click", "Pdf", "ONLINE-DOKU-ENG.pdf"},
    };
    return entries;
}

inline const CdEntry& cdEntryOf(const std::string& handler)
{
    for (const CdEntry& e : cdEntries()) {
        if (handler == e.handler)
            return e;
    }
    throw std::logic_error("no CD entry for " + handler);
}

// Lays out the CD below `root` (a folder with a blank in its name).
inline void makeCd(const std::filesystem::path& root)
{
    for (const CdEntry& e : cdEntries()) {
        std::filesystem::create_directories(root / e.folder);
        writeFile(root / e.folder / e.file, "file");
    }
    std::filesystem::create_directories(root / "USB");
    std::filesystem::create_directories(root / "USB-W7");
}

// A launcher on a fresh CD in "<temp>/Tavrix CD/", activated as if the
// program were "<temp>/Tavrix CD/quirnsetup".
class LauncherFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        makeCd(cd);
        launcher.FormActivate((cd / "quirnsetup").string());
        host.clear();
        starter.queries.clear();
    }

    std::filesystem::path cdPath(const CdEntry& e) const { return cd / e.folder / e.file; }

    TempDir dir;
    std::filesystem::path cd = dir.path() / "Tavrix CD";
    platform::ScriptedHost host;
    RecordingStarter starter;
    setup::Launcher launcher{host, starter, setup::ReaderCheck::Desktop};
};

} // namespace tavrix::test
