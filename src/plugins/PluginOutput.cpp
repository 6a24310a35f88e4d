/*
 * Draws a plug-in output. The base paints first, then the plug-in repaints the current value into
 * the link's shared buffer, and those pixels are copied into PluginSurface and blended onto the
 * frame surface over the output's rectangle. Loading reads the base settings first, then the DLL
 * name, then the plug-in's own load_settings.
 */
#include "plugins/PluginOutput.h"

#include <cstring>

namespace vantorel {

TPluginOutput::TPluginOutput(TBitmap32& surface) : TOutputBase(surface) {
    // Set so the plug-in's pixels are blended over the frame instead of copied.
    PluginSurface.DrawMode = dmBlend;
    PluginSurface.CombineMode = cmMerge;
}

TPluginOutput::~TPluginOutput() {
    Module.Unload(InstanceId);
}

void TPluginOutput::WriteDLLName(const std::string& name) {
    if (Module.Loaded()) Module.Unload(InstanceId);
    DLLName = name;
    Module.Load(DLLName, Window, PluginKind::Output, InstanceId, nullptr);
}

void TPluginOutput::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    TOutputBase::LoadFromIni(ini, section);
    WriteDLLName(ini.ReadString(section, "DLLName", ""));
    if (Module.Loaded())
        Module.LoadSettings("load_settings", InstanceId, ConfigFilePath(ini), section);
}

void TPluginOutput::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", ClassName());
    ini.WriteString(section, "DLLName", DLLName);
    TOutputBase::SaveToIni(ini, section);
}

void TPluginOutput::Paint() {
    TOutputBase::Paint();
    // Recorded before the size check, so it holds the value even when nothing is drawn.
    PaintedValue = GetValue();
    const int w = Width(), h = Height();
    if (w <= 0 || h <= 0) return;
    const uint32_t* pixels = Module.Repaint(InstanceId, PaintedValue, w, h);
    // A missing repaint or a failed plug-in leaves what the base painted.
    if (!pixels) return;
    // SetSize may not reach the size; the second check then skips the copy so memcpy never runs
    // past PluginSurface.
    if (PluginSurface.Width() != w || PluginSurface.Height() != h) PluginSurface.SetSize(w, h);
    if (PluginSurface.Width() != w || PluginSurface.Height() != h) return;
    std::memcpy(PluginSurface.Bits(), pixels, size_t(w) * size_t(h) * 4);
    const IntRect r = TruncatedRect();
    PluginSurface.DrawTo(*Surface, TRect{r.Left, r.Top, r.Right, r.Bottom});
}

std::string TPluginOutput::GetXmlDescription(int index) {
    return TOutputBase::GetXmlDescription(index) + "<DISPLAY><PLUGIN>" + DLLName +
           "</PLUGIN></DISPLAY>";
}

} // namespace vantorel
