/*
 * Looks up remote meter requests by name and builds their replies. FindMeterByName gives the
 * index, and LookupMeterReply asks the caller's value function for that index and turns the answer
 * into a code and lines.
 */
#include "client/MeterLookup.h"

#include "outputs/OutputBase.h"
#include "support/Text.h"

namespace vantorel {

// An exact match anywhere in the list wins over a case-blind one: with "cpu" and "CPU" both
// present, "CPU" finds the second. Null slots are skipped.
int FindMeterByName(const TMeterList& meters, const std::string& name) {
    for (size_t i = 0; i < meters.size(); ++i)
        if (meters[i] && meters[i]->Name == name) return int(i);
    for (size_t i = 0; i < meters.size(); ++i)
        if (meters[i] && SameText(meters[i]->Name, name)) return int(i);
    return -1;
}

MeterReply LookupMeterReply(const TMeterList& meters, const std::string& name,
                            const std::function<const std::string*(size_t index)>& value) {
    MeterReply reply;
    const int index = FindMeterByName(meters, name);
    // When no meter matches, the reply is returned as it was default-built.
    if (index < 0) return reply;
    const std::string* text = value(size_t(index));
    if (!text) {
        reply.Code = 501;
        return reply;
    }
    reply.Code = 200;
    reply.Lines = MeterValueLines(*text);
    return reply;
}

const std::string* LastPaintedValue(const TVanObject& meter) {
    // The pointer refers into the output itself, so it stays valid only while the meter keeps that
    // output.
    auto* output = dynamic_cast<const TOutputBase*>(meter.Output.get());
    return output ? &output->LastValue : nullptr;
}

} // namespace vantorel
