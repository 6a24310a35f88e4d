#pragma once
// The source contract: a source delivers its meter's value as a text. It draws nothing and has
// no timer; the meter's output decides when to ask.
#include <memory>
#include <string>

#include "support/IniFile.h"

namespace vantorel {

class TTextOutputContract;

class TSourceBase {
public:
    TSourceBase() = default;
    virtual ~TSourceBase() = default;
    TSourceBase(const TSourceBase&) = delete;
    TSourceBase& operator=(const TSourceBase&) = delete;

    // Writes Type = the class name first, then every setting.
    virtual void SaveToIni(TCustomIniFile& ini, const std::string& section) = 0;
    // Reads the source's own keys, each with its current value as default.
    virtual void LoadFromIni(TCustomIniFile& ini, const std::string& section) = 0;
    // A new source of the same class with every setting copied; run-time state is not.
    virtual std::unique_ptr<TSourceBase> Clone() const = 0;
    // The format text a text output shows for this source, e.g. "Free Memory: %v mb".
    virtual std::string DefaultText() const = 0;
    // Sets a text output's format text to DefaultText(); a source may reset its own format.
    virtual void ApplyDefaultText(TTextOutputContract& textOutput);
    // The current value; failures are texts such as "[Error]". Main thread only.
    virtual std::string GetValue() = 0;
    virtual std::string GetXmlDescription();

    virtual const char* ClassName() const = 0;
    // True for the null source (and subclasses): its meter is painted once into the static
    // layer and dropped.
    virtual bool IsNullSource() const { return false; }
    // For sources that talk to a plug-in and need the client window.
    virtual void SetWindow(void* window) {}
    // The format setting, for the legacy battery name that forces it to "%st".
    virtual void SetFormatText(const std::string& text) {}
};

// What a source needs of a text output (the format text), so sources stay below outputs.
class TTextOutputContract {
public:
    virtual ~TTextOutputContract() = default;
    virtual void SetFormatText(const std::string& text) = 0;
};

}  // namespace vantorel
