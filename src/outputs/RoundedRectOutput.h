#pragma once
// A rectangle with round corners, filled and antialiased (with an optional shadow) or
// outlined, drawn at load.
#include <string>

#include "outputs/ShapeOutputBase.h"

namespace vantorel {

class TRoundedRectOutput : public TShapeOutputBase {
public:
    using TShapeOutputBase::TShapeOutputBase;

    const char* ClassName() const override { return "TRoundedRectOutput"; }
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;

    bool Filled = false;
    int Roundness = 50; // corner radius in percent of the shorter side

protected:
    void DrawShape(TBitmap32& layer, int x, int y, int w, int h) override;
};

} // namespace vantorel
