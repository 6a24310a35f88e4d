#pragma once
// A straight line through the centre of the rectangle at an angle, reaching the rectangle's
// inscribed ellipse; drawn at load, straight into the surface.
#include <string>

#include "outputs/ShapeOutputBase.h"

namespace vantorel {

class TLineOutput : public TShapeOutputBase {
public:
    using TShapeOutputBase::TShapeOutputBase;

    const char* ClassName() const override { return "TLineOutput"; }
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;

    int LineWidth = 1;
    bool Filled = true;
    int LineAngle = 0; // degrees counter-clockwise from horizontal

private:
    void DrawLine(double dx, double dy, TColor32 color);
};

} // namespace vantorel
