#pragma once
// The value as a filled, antialiased pie or ring slice inside the ellipse of the rectangle,
// over an optional slice of the whole range; the peak shows beyond the value's slice.
#include <string>

#include "outputs/OutputBase.h"

namespace vantorel {

class TPieOutput : public TOutputBase {
public:
    explicit TPieOutput(TBitmap32& surface);

    const char* ClassName() const override { return "TPieOutput"; }
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    void Paint() override;
    bool DrawingKey(std::string& key) override;

    // Where the slice for `value` ends: degrees counter-clockwise from 3 o'clock.
    double EndAngle(long double value) const;

    TColor32 Color1 = 0xFF00FF00;
    double Min = 0;
    double Max = 0;
    int Sweep = 360;
    int StartAngle = 90;
    int InnerRadius = 0;
    TColor32 BGColor = 0x55000000;
    bool AllowBGColor = false;

private:
    void DrawSlice(double toDegrees, TColor32 color);
};

} // namespace vantorel
