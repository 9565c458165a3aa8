// Fuzz target over the listing reader and the record walk.
//
// The first byte chooses the switches (bit 0 debug, bit 1 line-wise) and
// whether a second listing follows in the same state (bit 2: the rest is
// split at its middle); the rest is the working listing. Whatever it holds,
// the evaluation must end, stay inside its buffer and table, and leave a
// dump of exactly 8000 bytes.
//
// libFuzzer build (clang):
//   CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
//     -DTAVRIX_SANITIZE=ON -DTAVRIX_FUZZ=ON -DTAVRIX_BUILD_BENCHMARKS=OFF
//     -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
//   ninja -C build-fuzz fuzz_evaluation
//   build-fuzz/tests/fuzz_evaluation tests/evaluation/fuzz/corpus -max_total_time=600
// Every build also has fuzz_evaluation_replay, which ctest runs over the corpus.
#include "evaluation/evaluation.h"
#include "platform/clock.h"
#include "platform/scripted_host.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

// A folder of its own for the whole run, removed at the end.
struct WorkFolder {
    WorkFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tavrix-fuzz-XXXXXX").string();
        const char* made = ::mkdtemp(pattern.data());
        if (made == nullptr)
            std::abort();
        path = made;
    }
    ~WorkFolder()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::filesystem::path path;
};

const std::filesystem::path& workFolder()
{
    static const WorkFolder folder;
    return folder.path;
}

void evaluateOnce(tavrix::evaluation::EvaluationState& state, const std::string& listing)
{
    using namespace tavrix;
    {
        std::ofstream out(workFolder() / "QUIRN.DAT", std::ios::binary | std::ios::trunc);
        out << listing;
    }
    platform::ScriptedHost host;
    platform::VirtualClock clock{platform::Clock::WallTime{std::chrono::seconds{1202034000}}};
    const evaluation::EvaluationEnv env{host, clock, workFolder(), "File : fuzz.DAT", evaluation::kVersionText, {}};
    evaluation::g_decode(state, env);
    if (state.IntervalCount < 0 || state.IntervalCount > 1872)
        std::abort();
    if (std::filesystem::file_size(workFolder() / "Quirn.dmp") != evaluation::kBufferSize)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const std::uint8_t flags = data[0];
    const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
    tavrix::evaluation::EvaluationState state;
    state.gDebug = (flags & 1) != 0;
    state.gLinewise = (flags & 2) != 0;
    if (flags & 4) {
        evaluateOnce(state, rest.substr(0, rest.size() / 2));
        evaluateOnce(state, rest.substr(rest.size() / 2));
    } else {
        evaluateOnce(state, rest);
    }
    return 0;
}
