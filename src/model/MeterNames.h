#pragma once
// The names of the meters built so far, so that making a new meter's name unique costs no scan
// of the meter list per try.
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "model/VanObject.h"

namespace vantorel {

class MeterNames {
public:
    MeterNames() = default;
    explicit MeterNames(const TMeterList& meters);

    // The rule of IsNameFree: no meter has `name` in `group`, or anywhere when `group` is empty.
    bool IsFree(const std::string& name, const std::string& group) const;
    void Add(const TVanObject& meter);
    // `name` with "Copy Of " put in front as often as it takes to be free.
    std::string MakeUnique(const std::string& name, const std::string& group);

private:
    static std::string InGroup(const std::string& group, const std::string& name);

    std::unordered_map<std::string, int> anywhere_;  // name -> meters holding it
    std::unordered_set<std::string> inGroup_;          // InGroup(group, name)
    // Prefixes that the last search for a name needed: names are only ever added, so the
    // next search for it starts there.
    std::unordered_map<std::string, size_t> prefixes_;
};

}  // namespace vantorel
