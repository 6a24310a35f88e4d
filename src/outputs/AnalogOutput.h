#pragma once
// The value as the pointer of a dial: a line, a thick line or a triangle from near the centre
// of the rectangle towards its edge. The dial face is left to other meters underneath.
#include <string>

#include "outputs/OutputBase.h"

namespace vantorel {

class TAnalogOutput : public TOutputBase {
public:
    explicit TAnalogOutput(TBitmap32& surface);

    const char* ClassName() const override { return "TAnalogOutput"; }
    void LoadFromIni(TCustomIniFile& ini, const std::string& section) override;
    void SaveToIni(TCustomIniFile& ini, const std::string& section) override;
    void Paint() override;
    bool DrawingKey(std::string& key) override;

    // Where the pointer for `value` ends, in surface coordinates.
    struct PointF {
        double X, Y;
    };
    PointF TipFor(long double value) const;

    TColor32 Color1 = 0xFF00FF00;
    TColor32 Color2 = 0xFFFF0000;
    double Min = 0;
    double Max = 0;
    int Sweep = -360;
    int StartAngle = 90;
    int LineWidth = 0;
    int BaseWidth = 0;
    int PointerType = 0;
    bool MultiColor = false;
    int Offset = 0;

private:
    // 0 at Min, 1 at Max; 0 for a dial without a range.
    double Fraction(long double value) const;
    // Clockwise from 12 o'clock, in radians.
    double Angle(double fraction) const;
    void DrawPointer(double fraction, TColor32 color);
};

} // namespace vantorel
