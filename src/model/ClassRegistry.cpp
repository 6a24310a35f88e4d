/*
 * Holds one list of named factories for sources, outputs and inputs. Each Register call and typed
 * template goes through Add; each Create call finds the name within its family and runs the stored
 * factory, returning nullptr when nothing matches.
 */
#include "model/ClassRegistry.h"

#include "model/InputContract.h"
#include "model/OutputContract.h"
#include "model/SourceBase.h"
#include "support/Text.h"

namespace vantorel {

ClassRegistry& ClassRegistry::Global() {
    // Built on first use; a function-local static is initialised once, even across threads.
    static ClassRegistry registry;
    return registry;
}

void ClassRegistry::Add(Entry entry) {
    // A name registered again replaces the earlier class.
    for (auto& e : entries_)
        if (SameText(e.Name, entry.Name)) {
            e = std::move(entry);
            return;
        }
    entries_.push_back(std::move(entry));
}

void ClassRegistry::RegisterSource(const std::string& name, SourceFactory factory) {
    Add({name, ClassFamily::Source, std::move(factory), nullptr, nullptr});
}

void ClassRegistry::RegisterOutput(const std::string& name, OutputFactory factory) {
    Add({name, ClassFamily::Output, nullptr, std::move(factory), nullptr});
}

void ClassRegistry::RegisterInput(const std::string& name, InputFactory factory) {
    Add({name, ClassFamily::Input, nullptr, nullptr, std::move(factory)});
}

const ClassRegistry::Entry* ClassRegistry::Find(const std::string& name,
                                                ClassFamily family) const {
    for (const auto& e : entries_)
        if (SameText(e.Name, name)) return e.Family == family ? &e : nullptr;
    return nullptr;
}

std::unique_ptr<TSourceBase> ClassRegistry::CreateSource(const std::string& name) const {
    const Entry* e = Find(name, ClassFamily::Source);
    return e ? e->MakeSource() : nullptr;
}

std::unique_ptr<TOutputContract> ClassRegistry::CreateOutput(const std::string& name,
                                                             TBitmap32& target) const {
    const Entry* e = Find(name, ClassFamily::Output);
    return e ? e->MakeOutput(target) : nullptr;
}

std::unique_ptr<TInputContract> ClassRegistry::CreateInput(const std::string& name) const {
    const Entry* e = Find(name, ClassFamily::Input);
    return e ? e->MakeInput() : nullptr;
}

}  // namespace vantorel
