#pragma once
// Finding the meter a remote request names, shared by the headless server and a serving
// desktop client so both answer alike.
#include <functional>
#include <string>

#include "collectors/MeterProtocol.h"
#include "model/VanObject.h"

namespace vantorel {

// The index of the meter called `name`: the first exact match, else the first ignoring ASCII
// case; -1 for none.
int FindMeterByName(const TMeterList& meters, const std::string& name);

// The reply for `name`: 404 for no such meter, 501 when `value` gives no value for its index
// (its paint failed, or it has no output that keeps one), else 200 with the value's lines.
MeterReply LookupMeterReply(const TMeterList& meters, const std::string& name,
                            const std::function<const std::string*(size_t index)>& value);

// The value a meter's output kept from its last paint; null for an output that keeps none.
const std::string* LastPaintedValue(const TVanObject& meter);

} // namespace vantorel
