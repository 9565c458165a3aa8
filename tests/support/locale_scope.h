// Switches the C library's locale for one test and back afterwards.
#pragma once

#include <clocale>
#include <string>

namespace tavrix::test {

class LocaleScope {
public:
    explicit LocaleScope(const char* name)
    {
        saved_ = std::setlocale(LC_ALL, nullptr);
        ok_ = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~LocaleScope() { std::setlocale(LC_ALL, saved_.c_str()); }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;
    // False when the system has no such locale.
    bool ok() const { return ok_; }

private:
    std::string saved_;
    bool ok_ = false;
};

} // namespace tavrix::test
