#pragma once
// An output drawn by a plug-in's repaint export into a pixel buffer shared with the plug-in's
// helper process, then blended into the frame over the output's rectangle.
#include <string>

#include "graphics/Bitmap32.h"
#include "outputs/OutputBase.h"
#include "plugins/PluginLink.h"

namespace vantorel {

class TPluginOutput : public TOutputBase {
public:
    explicit TPluginOutput(TBitmap32& surface);
    ~TPluginOutput() override;

    const char* ClassName() const override { return "TPluginOutput"; }
    void SetWindow(void* window) override { Window = window; }
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    void Paint() override;
    std::string GetXmlDescription(int index) override;

    void WriteDLLName(const std::string& name);

    void* Window = nullptr;
    int InstanceId = 0;
    TBitmap32 PluginSurface;
    PluginLink Module;
    std::string PaintedValue; // the value last passed to repaint
    std::string DLLName;
};

} // namespace vantorel
