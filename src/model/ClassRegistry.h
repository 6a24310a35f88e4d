#pragma once
// The one table of class name -> factory that turns a config's Type value into an object.
// Lookup ignores ASCII case. Sources, outputs and inputs share one name space; a lookup asks
// for a family and a name of another family counts as unregistered.
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vantorel {

class TSourceBase;
class TOutputContract;
class TInputContract;
class TBitmap32;

enum class ClassFamily { Source, Output, Input };

class ClassRegistry {
public:
    using SourceFactory = std::function<std::unique_ptr<TSourceBase>()>;
    using OutputFactory = std::function<std::unique_ptr<TOutputContract>(TBitmap32& target)>;
    using InputFactory = std::function<std::unique_ptr<TInputContract>()>;

    struct Entry {
        std::string Name;
        ClassFamily Family;
        SourceFactory MakeSource;
        OutputFactory MakeOutput;
        InputFactory MakeInput;
    };

    // The registry the program fills at start (see RegisterShippedClasses).
    static ClassRegistry& Global();

    void RegisterSource(const std::string& name, SourceFactory factory);
    void RegisterOutput(const std::string& name, OutputFactory factory);
    void RegisterInput(const std::string& name, InputFactory factory);
    template <class T> void Source(const std::string& name) {
        RegisterSource(name, [] { return std::make_unique<T>(); });
    }
    template <class T> void Output(const std::string& name) {
        RegisterOutput(name, [](TBitmap32& target) { return std::make_unique<T>(target); });
    }
    template <class T> void Input(const std::string& name) {
        RegisterInput(name, [] { return std::make_unique<T>(); });
    }

    // nullptr when no class of that family has the name.
    const Entry* Find(const std::string& name, ClassFamily family) const;
    std::unique_ptr<TSourceBase> CreateSource(const std::string& name) const;
    std::unique_ptr<TOutputContract> CreateOutput(const std::string& name, TBitmap32& target) const;
    std::unique_ptr<TInputContract> CreateInput(const std::string& name) const;
    const std::vector<Entry>& Entries() const { return entries_; }
    void Clear() { entries_.clear(); }

private:
    void Add(Entry entry);
    std::vector<Entry> entries_;
};

}  // namespace vantorel
