/*
 * Indexes the names already taken, both anywhere and per group, so that testing a name is a hash
 * lookup. MakeUnique makes a name unique by putting "Copy Of" in front of it. MakeUnique does not
 * add its result: a name counts as taken only once its meter is passed to Add.
 */
#include "model/MeterNames.h"

namespace vantorel {

namespace {
constexpr std::string_view kCopyOf = "Copy Of ";
}  // namespace

MeterNames::MeterNames(const TMeterList& meters) {
    for (const auto& meter : meters) Add(*meter);
}

bool MeterNames::IsFree(const std::string& name, const std::string& group) const {
    if (group.empty()) return !anywhere_.contains(name);
    return !inGroup_.contains({group, name});
}

void MeterNames::Add(const TVanObject& meter) {
    ++anywhere_[meter.Name];
    inGroup_.insert({meter.Group, meter.Name});
}

std::string MeterNames::MakeUnique(const std::string& name, const std::string& group) {
    // The length keeps a group that holds the separator apart from the name.
    const std::string key = (group.empty() ? std::string("*")
                                           : std::to_string(group.size()) + ":" + group) +
                            "\n" + name;
    // The count is kept between calls. With "CPU" and "Copy Of CPU" taken, the loop ends at count
    // 2, so the next search for "CPU" starts at "Copy Of Copy Of CPU".
    size_t& count = prefixes_[key];
    std::string candidate;
    candidate.reserve(count * kCopyOf.size() + name.size());
    for (size_t i = 0; i < count; ++i) candidate += kCopyOf;
    candidate += name;
    while (!IsFree(candidate, group)) {
        candidate.insert(0, kCopyOf);
        ++count;
    }
    return candidate;
}

}  // namespace vantorel
