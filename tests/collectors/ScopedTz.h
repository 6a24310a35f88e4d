/*
 * Swaps TZ for the life of one object: the constructor saves any current value, then sets TZ or,
 * for a null argument, removes it, and the destructor puts back the saved value or removes TZ
 * again. Each change is followed by tzset so the C time functions see it.
 */
#pragma once
// Sets TZ for one test and puts back what was there.
#include <cstdlib>
#include <ctime>
#include <string>

namespace vantorel::testing {

class ScopedTz {
public:
    explicit ScopedTz(const char* tz) {
        const char* old = getenv("TZ");
        had_ = old != nullptr;
        if (had_) saved_ = old;
        if (tz)
            setenv("TZ", tz, 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ~ScopedTz() {
        if (had_)
            setenv("TZ", saved_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    ScopedTz(const ScopedTz&) = delete;
    ScopedTz& operator=(const ScopedTz&) = delete;

private:
    bool had_;
    std::string saved_;
};

}  // namespace vantorel::testing
