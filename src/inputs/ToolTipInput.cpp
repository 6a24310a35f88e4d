/*
 * Turns hover events into tooltip requests. PerformAction shows the tip on 5010 and hides it on
 * 5011; Show builds the text with PrepareText and hands a ToolTipRequest to the process-wide host,
 * and Hide takes the tip down again. The text is CurrentText with %v replaced by the output's
 * tooltip value, cut before any action segment and formatted by FormatTipNumber. tipShown_ records
 * whether the host accepted the last Show, and Hide reaches the host only when it did.
 */
#include "inputs/ToolTipInput.h"

#include <algorithm>

#include "inputs/InputHooks.h"
#include "inputs/ToolTipHost.h"
#include "model/NumericText.h"
#include "model/VanObject.h"
#include "support/Language.h"
#include "support/NumberFormat.h"
#include "support/Regional.h"
#include "support/Text.h"

namespace vantorel {

namespace {

// Nothing longer shows, so padding beyond it only costs memory.
constexpr int kMaxPadding = 1000;
constexpr size_t kMaxTipChars = 1000;

// The value without the action segments a value text may carry.
std::string ValuePart(const std::string& text) {
    // The value is cut at the first % that starts an action code, so "12.5%dm..." gives "12.5".
    static constexpr std::string_view kCodes[] = {"m", "r", "l", "dm", "dr", "dl", "tt", "fn"};
    for (size_t p = text.find('%'); p != std::string::npos; p = text.find('%', p + 1)) {
        const std::string_view rest = std::string_view(text).substr(p + 1);
        for (auto code : kCodes)
            if (StartsText(code, rest)) return text.substr(0, p);
    }
    return text;
}

} // namespace

// Takes the tip down so that the host keeps none under this object's address.
TToolTipInput::~TToolTipInput() {
    Hide();
}

void TToolTipInput::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", ClassName());
    ini.WriteBool(section, "allowToolTip", allowToolTip);
    ini.WriteString(section, "ToolTip", CurrentText);
    ini.WriteInteger(section, "ToolTipType", ToolTipType);
    ini.WriteInteger(section, "ToolTipLineLength", ToolTipLineLength);
    ini.WriteInteger(section, "ToolTipDelay", ToolTipDelay);
    ini.WriteInteger(section, "ToolTipVisible", ToolTipVisible);
    ini.WriteInteger(section, "NumberOfDecimals", NumberOfDecimals);
    ini.WriteInteger(section, "MinDigitsBefore", MinDigitsBefore);
    ini.WriteBool(section, "UseSeparators", UseSeparators);
    TInputBase::SaveToIni(ini, section);
}

void TToolTipInput::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    allowToolTip = ini.ReadBool(section, "allowToolTip", allowToolTip);
    DefaultText = ini.ReadString(section, "ToolTip", DefaultText);
    // Loading resets the shown text to the saved one.
    CurrentText = DefaultText;
    ToolTipType = ini.ReadInteger(section, "ToolTipType", ToolTipType);
    ToolTipLineLength = ini.ReadInteger(section, "ToolTipLineLength", ToolTipLineLength);
    ToolTipDelay = ini.ReadInteger(section, "ToolTipDelay", ToolTipDelay);
    ToolTipVisible = ini.ReadInteger(section, "ToolTipVisible", ToolTipVisible);
    NumberOfDecimals = ini.ReadInteger(section, "NumberOfDecimals", NumberOfDecimals);
    MinDigitsBefore = ini.ReadInteger(section, "MinDigitsBefore", MinDigitsBefore);
    UseSeparators = ini.ReadBool(section, "UseSeparators", UseSeparators);
    TInputBase::LoadFromIni(ini, section);
}

std::unique_ptr<TInputBase> TToolTipInput::Clone() const {
    auto copy = std::make_unique<TToolTipInput>();
    copy->allowToolTip = allowToolTip;
    copy->CurrentText = CurrentText;
    copy->DefaultText = CurrentText;
    copy->ToolTipType = ToolTipType;
    copy->ToolTipLineLength = ToolTipLineLength;
    copy->ToolTipDelay = ToolTipDelay;
    copy->ToolTipVisible = ToolTipVisible;
    copy->NumberOfDecimals = NumberOfDecimals;
    copy->MinDigitsBefore = MinDigitsBefore;
    copy->UseSeparators = UseSeparators;
    CopyBaseTo(*copy);
    return copy;
}

std::string TToolTipInput::GetDisplayName() const {
    return Translate("Tool Tip", "ToolTip");
}

std::string TToolTipInput::FormatTipNumber(const std::string& text) const {
    long double number = 0;
    if (!IsNumericText(text, &number)) return text;
    const char sep = DecimalSeparator();
    // A sign stays in front of the zeros added below, and is no digit.
    std::string_view body(text);
    if (!body.empty() && (body[0] == '-' || body[0] == '+')) body.remove_prefix(1);
    std::string prefix;
    // Leading zeros survive, except one just before the separator, which the formatting
    // writes itself.
    for (size_t i = 0; i < body.size() && body[i] == '0'; ++i)
        if (i + 1 < body.size() && body[i + 1] != sep) prefix += '0';
    // Digits before the separator, leading zeros included; with no separator, all of body.
    const size_t before = std::min(body.find(sep), body.size());
    const int wanted = std::min(MinDigitsBefore, kMaxPadding);
    if (wanted > int(before)) prefix.append(size_t(wanted) - before, '0');
    // When FormatFixed writes 7.5 with two decimals as 7.50, "007.5" keeps the prefix "00" and
    // gives "007.50". With MinDigitsBefore 3, "5" has before 1, gets "00" and gives "005"; "000"
    // keeps "00" and gives "000".
    std::string formatted = FormatFixed(number, NumberOfDecimals, UseSeparators);
    std::string sign;
    // A leading minus from FormatFixed moves in front of the zeros, so "-5" padded to 3 digits
    // reads "-005".
    if (!formatted.empty() && formatted[0] == '-') {
        sign = "-";
        formatted.erase(0, 1);
    }
    return sign + prefix + formatted;
}

std::string TToolTipInput::PrepareText() const {
    std::string value = Meter && Meter->Output ? ReadToolTipValue(*Meter->Output) : std::string();
    value = ReplaceAllText(value, "%b", "\r\n");
    value = ReplaceAllText(value, "%tab", "\t");
    const std::string formatted = FormatTipNumber(ValuePart(value));
    std::string text = ReplaceAllText(CurrentText, "%v", formatted);
    text = ReplaceAllText(text, "%b", "\r\n");
    text = ReplaceAllText(text, "%tab", "\t");
    // Longer texts keep 999 characters plus "...", counted in UTF-8 characters rather than bytes.
    if (Utf8Length(text) > kMaxTipChars) text = Utf8Left(text, kMaxTipChars - 1) + "...";
    return text;
}

void TToolTipInput::Show(int x, int y) {
    ToolTipHost* host = GetToolTipHost();
    if (!host) return;
    const std::string text = PrepareText();
    // An empty text takes down any tip instead of showing an empty one.
    if (text.empty()) {
        Hide();
        return;
    }
    ToolTipRequest request;
    request.Text = text;
    request.X = x;
    request.Y = y;
    request.Balloon = ToolTipType == 0;
    request.MaxWidth = ToolTipLineLength;
    request.DelayMs = ToolTipDelay;
    request.VisibleMs = ToolTipVisible;
    request.Window = Window;
    // False from the host leaves tipShown_ false, so a later Hide does not call the host.
    tipShown_ = host->Show(this, request);
}

void TToolTipInput::Hide() {
    // Hiding twice, or before any Show, does nothing.
    if (!tipShown_) return;
    tipShown_ = false;
    // The host is looked up again, so a host removed in the meantime is not called.
    if (ToolTipHost* host = GetToolTipHost()) host->Hide(this);
}

int TToolTipInput::PerformAction(int eventId, int x, int y, const std::string& text) {
    const bool showable = allowToolTip && !CurrentText.empty();
    // A tip that may no longer show is taken down whatever the event: it belongs to the whole
    // client window and would otherwise pop up anywhere over it.
    if (eventId == 5010 && showable)
        Show(x, y);
    else if (eventId == 5010 || eventId == 5011)
        Hide();
    // Other event ids leave the tip as it is.
    return 0;
}

} // namespace vantorel
