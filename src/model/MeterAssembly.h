#pragma once
// Turns a config's numbered sections into meters.
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "model/MeterNames.h"
#include "model/VanObject.h"
#include "support/IniFile.h"

namespace vantorel {

class TBitmap32;
class ClassRegistry;

// An error that ends loading a config; the client shows it in its error dialog.
class LoadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Controllers and link inputs come from the inputs layer, which installs these at start.
struct MeterFactories {
    std::function<std::unique_ptr<TControllerContract>()> MakeController;
    // A mouse input that runs `link` on a left click of `meter`.
    std::function<std::unique_ptr<TInputContract>(TVanObject& meter, const std::string& link,
                                                  void* window)>
        MakeLinkInput;
};
void SetMeterFactories(MeterFactories factories);
const MeterFactories& GetMeterFactories();

// What happened to each index, for the checker.
struct AssemblyEntry {
    enum Outcome { Built, Static, Skipped };
    int Index = 0;
    std::string SourceType;  // after the legacy renaming
    std::string OutputType;
    std::string Name;
    std::string Group;
    Outcome Result = Skipped;
    std::string Reason;  // for Skipped
};

int CountMeters(const TCustomIniFile& ini);

// Builds every meter of `ini` into `meters`. `frame` is sized to [Project] Width x Height;
// `staticLayer` is created when the first null-source meter needs it. Errors raised by a
// class end the assembly (meters built so far stay) and propagate as LoadError.
void AssembleMeters(TCustomIniFile& ini, TMeterList& meters, TBitmap32& frame, void* window,
                    std::unique_ptr<TBitmap32>& staticLayer,
                    const ClassRegistry& registry,
                    std::vector<AssemblyEntry>* report = nullptr);

// Reads [Meter index]; the name is made unique against `names`, which the caller keeps up to
// date with the meters of the list.
void LoadMeterSettings(TVanObject& meter, const TCustomIniFile& ini, int index,
                       MeterNames& names, const std::string& projectName);
bool IsNameFree(const std::string& name, const TVanObject& meter, const TMeterList& meters);

}  // namespace vantorel
