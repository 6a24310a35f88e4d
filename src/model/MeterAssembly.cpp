/*
 * Builds the meters of a project from an ini file, one for each consecutive "Source n" section
 * starting at 0. Each index has its source and output class names updated from older names and
 * looked up in the registry. A meter object then gets its source, its output and, when a factory
 * is set, an input controller, followed by its settings. A meter with a null source is painted
 * once into a shared static layer, which is created lazily, and is then dropped. Every other meter
 * is added to the caller's list and to the name set, so later meters avoid its name. An optional
 * report records each index as built, static or skipped with a reason.
 */
#include "model/MeterAssembly.h"

#include "graphics/Bitmap32.h"
#include "graphics/DisplayScale.h"
#include "model/ClassRegistry.h"
#include "model/DisplayScaledIni.h"
#include "support/Regional.h"

namespace vantorel {

namespace {

// Shared by the whole process. AssembleMeters reads MakeController and MakeLinkInput from it, and
// empty factories mean no controllers and no link inputs.
MeterFactories g_factories;

// The event id under which the link input is added to a meter's controller.
constexpr int kLeftClickEvent = 5001;

std::string SectionName(const char* prefix, int index) {
    return std::string(prefix) + std::to_string(index);
}

}  // namespace

void SetMeterFactories(MeterFactories factories) { g_factories = std::move(factories); }
const MeterFactories& GetMeterFactories() { return g_factories; }

// Counting stops at the first gap. With "Source 0", "Source 1" and "Source 3", the count is 2 and
// index 3 is never built.
int CountMeters(const TCustomIniFile& ini) {
    int n = 0;
    while (ini.SectionExists(SectionName("Source ", n))) ++n;
    return n;
}

// A name clashes with another meter of the same name in the same group. A meter with an empty
// group clashes with that name in any group. The meter itself is skipped by address.
bool IsNameFree(const std::string& name, const TVanObject& meter, const TMeterList& meters) {
    for (const auto& other : meters) {
        if (other.get() == &meter) continue;
        if (other->Name == name && (other->Group == meter.Group || meter.Group.empty()))
            return false;
    }
    return true;
}

void LoadMeterSettings(TVanObject& meter, const TCustomIniFile& ini, int index,
                       MeterNames& names, const std::string& projectName) {
    const std::string section = SectionName("Meter ", index);
    // Group is read before Name because MakeUnique needs the group to test uniqueness.
    meter.Group = ini.ReadString(section, "Group", "");
    meter.Locking = ini.ReadBool(section, "Locking", false);
    // As many "Copy Of " as IsNameFree needs, without asking it once per prefix.
    meter.Name = names.MakeUnique(ini.ReadString(section, "Name", SectionName("Meter ", index)),
                                  meter.Group);
    // Only now: an empty group still counts as empty in the uniqueness test.
    if (meter.Group.empty()) meter.Group = projectName;
}

void AssembleMeters(TCustomIniFile& ini, TMeterList& meters, TBitmap32& frame, void* window,
                    std::unique_ptr<TBitmap32>& staticLayer, const ClassRegistry& registry,
                    std::vector<AssemblyEntry>* report) {
    // Keeps "." as the decimal separator while the ini values are read.
    DecimalSeparatorGuard decimal('.');
    const std::string projectName = ini.ReadString("Project", "ProjectName", "Vantorel Config");
    // The frame is sized from the project's design width and height, scaled for the display. The
    // offsets are read unscaled and scaled per output below.
    frame.SetSize(ScaleLength(ini.ReadInteger("Project", "Width", 0)),
                  ScaleLength(ini.ReadInteger("Project", "Height", 0)));
    const int offsetX = ini.ReadInteger("Project", "OffsetX", 0);
    const int offsetY = ini.ReadInteger("Project", "OffsetY", 0);

    // Seeded with the meters already in the list, so new names never clash with them.
    MeterNames names(meters);
    const int count = CountMeters(ini);
    for (int n = 0; n < count; ++n) {
        const std::string sourceSection = SectionName("Source ", n);
        const std::string outputSection = SectionName("Output ", n);
        AssemblyEntry entry;
        entry.Index = n;
        // "Error" stands for a missing Type. The registry lookup then fails, and the report below
        // tells this case apart from an unregistered type.
        entry.SourceType = ini.ReadString(sourceSection, "Type", "Error");
        entry.OutputType = ini.ReadString(outputSection, "Type", "Error");

        // Legacy names: an exact, case-sensitive match.
        if (entry.OutputType == "TPNGOutput") entry.OutputType = "TImageOutput";
        else if (entry.OutputType == "TPNGMeterOutput") entry.OutputType = "TImageMeterOutput";
        bool laptopStatus = false;
        if (entry.SourceType == "TRemoteMeter") entry.SourceType = "TRemoteCollector";
        else if (entry.SourceType == "TLaptopStatusCollector") {
            entry.SourceType = "TLaptopBatteryCollector";
            laptopStatus = true;
        }

        const auto* sourceClass = registry.Find(entry.SourceType, ClassFamily::Source);
        const auto* outputClass = registry.Find(entry.OutputType, ClassFamily::Output);
        if (!sourceClass || !outputClass) {
            if (report) {
                // The source is checked first, so when both types are unknown the reason names the
                // source.
                if (!sourceClass)
                    entry.Reason = !ini.SectionExists(sourceSection) || entry.SourceType == "Error"
                                       ? "source has no Type"
                                       : "unregistered source type " + entry.SourceType;
                else if (!ini.SectionExists(outputSection))
                    entry.Reason = "missing [" + outputSection + "] section";
                else
                    entry.Reason = "unregistered output type " + entry.OutputType;
                report->push_back(entry);
            }
            continue;
        }

        auto meter = std::make_unique<TVanObject>();
        meter->Index = n;
        meter->Source = sourceClass->MakeSource();
        meter->Source->SetWindow(window);
        meter->Source->LoadFromIni(ini, sourceSection);
        if (laptopStatus) meter->Source->SetFormatText("%st");

        // A null source makes the meter static: it is painted once and not kept.
        const bool isStatic = meter->Source->IsNullSource();
        if (isStatic) {
            // The layer is created on the first static meter, sized to the frame, which is already
            // sized above, and cleared to all-zero pixels. A layer passed in by the caller is
            // reused as it is.
            if (!staticLayer) {
                staticLayer = std::make_unique<TBitmap32>();
                staticLayer->CombineMode = cmMerge;
                staticLayer->SetSize(frame.Width(), frame.Height());
                staticLayer->Clear(0x00000000);
            }
            meter->Output = outputClass->MakeOutput(*staticLayer);
        } else {
            meter->Output = outputClass->MakeOutput(frame);
            // Only outputs kept in the list get the window; static outputs paint just once.
            meter->Output->SetWindow(window);
        }
        // Designed at 96 dpi: on another display every length of the output is scaled.
        meter->Output->OffsetX = ScaleLength(offsetX);
        meter->Output->OffsetY = ScaleLength(offsetY);
        // The output reads the plain ini at scale 1.0 and a scaling wrapper around it on any other
        // display.
        if (DisplayScale() == 1.0) {
            meter->Output->LoadFromIni(ini, outputSection);
        } else {
            TDisplayScaledIni scaled(ini, outputSection, entry.OutputType);
            meter->Output->LoadFromIni(scaled, outputSection);
        }

        if (g_factories.MakeController) {
            meter->Controller = g_factories.MakeController();
            meter->Controller->SetWindow(window);
            meter->Controller->LoadFromIni(ini, SectionName("InputController ", n), *meter);
        }
        // Name and Group are set only after the output and the controller have loaded.
        meter->Output->Owner = meter.get();
        LoadMeterSettings(*meter, ini, n, names, projectName);

        // A link input needs an output that allows links, a controller and the link factory.
        // Adding it also switches input on for the meter.
        if (meter->Output->AllowLink && meter->Controller && g_factories.MakeLinkInput) {
            meter->Controller->AddInput(
                kLeftClickEvent, g_factories.MakeLinkInput(*meter, meter->Output->Link, window));
            meter->Controller->SetAllowInput(true);
        }

        entry.Name = meter->Name;
        entry.Group = meter->Group;
        // A static meter is destroyed at the end of this iteration and never added to names, so a
        // later meter may take its name.
        if (isStatic) {
            // Painted once into the static layer (without its border), then dropped.
            meter->Output->Paint();
            entry.Result = AssemblyEntry::Static;
        } else {
            // The name is registered before the next index is read, so later meters get a "Copy Of
            // " prefix on a clash.
            names.Add(*meter);
            meters.push_back(std::move(meter));
            entry.Result = AssemblyEntry::Built;
        }
        if (report) report->push_back(entry);
    }
}

}  // namespace vantorel
