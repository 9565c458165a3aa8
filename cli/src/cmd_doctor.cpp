// quirn doctor [--probe]: the survey of serial devices on this computer.
#include "cli/doctor.h"
#include "cli/quirn.h"

namespace tavrix::cli {

int cmdDoctor(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    bool probe = false;
    for (const auto& arg : args) {
        if (arg == "--probe") {
            probe = true;
        } else {
            err << "quirn doctor: unknown argument '" << arg << "'\nusage: quirn doctor [--probe]\n";
            return 2;
        }
    }
    // The COM numbers come from the settings store, as Quirndesk gives them;
    // a store that cannot be used leaves them out.
    platform::Store store = platform::openDefaultStore();
    platform::Registry* registry = store.state == platform::StoreState::Damaged ? nullptr : store.registry.get();
    if (!registry)
        err << "note: the settings store " << store.file << " cannot be used; no COM numbers are shown\n";
    return runDoctor(systemDoctor(registry), probe, out);
}

} // namespace tavrix::cli
