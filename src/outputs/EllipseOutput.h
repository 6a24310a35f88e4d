#pragma once
// A filled, antialiased ellipse (with an optional shadow) or concentric outlines, drawn at
// load.
#include <string>

#include "outputs/ShapeOutputBase.h"

namespace vantorel {

class TEllipseOutput : public TShapeOutputBase {
public:
    using TShapeOutputBase::TShapeOutputBase;

    const char* ClassName() const override { return "TEllipseOutput"; }
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;

    bool Filled = false;

protected:
    void DrawShape(TBitmap32& layer, int x, int y, int w, int h) override;
};

} // namespace vantorel
