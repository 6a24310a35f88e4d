#pragma once
// A filled rectangle (with an optional shadow) or nested one-pixel outlines, drawn at load.
#include <string>

#include "outputs/ShapeOutputBase.h"

namespace vantorel {

class TRectangleOutput : public TShapeOutputBase {
public:
    using TShapeOutputBase::TShapeOutputBase;

    const char* ClassName() const override { return "TRectangleOutput"; }
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;

    bool Filled = false;

protected:
    void DrawShape(TBitmap32& layer, int x, int y, int w, int h) override;
};

} // namespace vantorel
