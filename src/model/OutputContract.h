#pragma once
// What meter assembly and the client need of an output; TOutputBase implements it.
#include <string>

#include "support/IniFile.h"

namespace vantorel {

class TVanObject;

class TOutputContract {
public:
    virtual ~TOutputContract() = default;

    virtual const char* ClassName() const = 0;
    virtual void LoadFromIni(TCustomIniFile& ini, const std::string& section) = 0;
    virtual void SaveToIni(TCustomIniFile& ini, const std::string& section) = 0;
    // Draws the output into its target surface once.
    virtual void Paint() = 0;
    virtual void SetWindow(void* window) {}
    // The value after the output's pipeline (fetch, actions, alerts, maths).
    virtual std::string GetValue() { return {}; }
    // Draws the border, after Paint on every full redraw (not for static meters).
    virtual void DrawBorder() {}
    // What the next Paint and DrawBorder would draw, as `key`, working the value out as Paint
    // would: equal keys draw equal pixels, so the client leaves the meter's pixels as they
    // are. False for an output that cannot tell (it then paints every refresh).
    virtual bool DrawingKey(std::string& key) { return false; }

    // Designed-screen offset of the window; rectangles read from the config are made relative
    // to the window by subtracting it, so it is set before LoadFromIni.
    int OffsetX = 0;
    int OffsetY = 0;
    TVanObject* Owner = nullptr;
    // The output's rectangle in surface coordinates.
    struct RectF {
        float Left = 0, Top = 0, Right = 0, Bottom = 0;
    } Rect;
    bool AllowLink = false;
    std::string Link;
};

}  // namespace vantorel
