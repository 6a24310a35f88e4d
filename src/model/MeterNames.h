#pragma once
// The names of the meters built so far, so that making a new meter's name unique costs no scan
// of the meter list per try.
#include <string>
#include <string_view>
#include <utility>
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
    // `meter` must outlive this index and keep its name and group.
    void Add(const TVanObject& meter);
    // `name` with "Copy Of " put in front as often as it takes to be free.
    std::string MakeUnique(const std::string& name, const std::string& group);

private:
    struct PairHash {
        size_t operator()(const std::pair<std::string_view, std::string_view>& p) const {
            return std::hash<std::string_view>()(p.first) * 31 +
                   std::hash<std::string_view>()(p.second);
        }
    };
    // Views of the names and groups of the meters added, which outlive this index and keep
    // their names: names can be as long as the config has meters, so they are not copied.
    std::unordered_map<std::string_view, int> anywhere_;
    std::unordered_set<std::pair<std::string_view, std::string_view>, PairHash> inGroup_;
    // Prefixes that the last search for a name needed: names are only ever added, so the
    // next search for it starts there.
    std::unordered_map<std::string, size_t> prefixes_;
};

}  // namespace vantorel
