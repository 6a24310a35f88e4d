/*
 * Reads one property from the local management data through WmiService and shows it as text.
 * LoadFromIni takes the settings, cutting most fields to kMaxField characters, and registers the
 * drive map once per process. It then starts a background worker that repeats the query every
 * Interval seconds or minutes, and stores a first result right away. The worker keeps copies of
 * the computer, namespace, query and property taken when it is built, so field changes made later
 * do not reach it. GetValue reads the stored latest result and may rescale it.
 */
#include "collectors/WMICollector.h"

#include <cstdio>
#include <cstdlib>

#include "collectors/DriveMap.h"
#include "platform/WmiService.h"
#include "support/Language.h"
#include "support/Regional.h"

namespace vantorel {

namespace {

const char* kUnitNames[] = {"BITS",     "BYTES",     "KILOBITS", "KILOBYTES",
                            "MEGABITS", "MEGABYTES", "GIGABITS", "GIGABYTES"};

std::string Cut(std::string s) {
    if (s.size() > TWMICollector::kMaxField) s.resize(TWMICollector::kMaxField);
    return s;
}

// Every '.' becomes the locale separator; with ',' as separator, "2.5" shows as "2,5".
std::string WithSeparator(std::string s) {
    const char sep = DecimalSeparator();
    for (auto& ch : s)
        if (ch == '.') ch = sep;
    return s;
}

// %.*g keeps `digits` significant digits and drops trailing zeros: 3.14159265 with 7 gives
// "3.141593", and 2.50 gives "2.5".
std::string Real(double v, int digits) {
    char buf[64];
    snprintf(buf, sizeof buf, "%.*g", digits, v);
    return WithSeparator(buf);
}

} // namespace

// Integer, string and date-time values keep the text WmiValue already holds; only reals and
// booleans are reformatted, and an unrecognised CIM type gives an empty text.
std::string TWMICollector::ValueText(const WmiValue& v) {
    if (v.Null) return Translate("[Empty]", "WMI_NULL");
    auto joined = [&](const std::vector<std::string>& items) {
        // A single value is its first item, or empty when there is none; an array puts "%b" after
        // every element, so ["a","b"] gives "a%bb%b".
        if (!v.Array) return items.empty() ? std::string() : items[0];
        std::string out;
        for (const auto& i : items) out += i + "%b";
        return out;
    };
    switch (v.Type) {
    case kCimSint8:
    case kCimUint8:
    case kCimSint16:
    case kCimUint16:
    case kCimSint32:
    case kCimUint32:
    case kCimSint64:
    case kCimString:
    case kCimUint64:
        return joined(v.Items);
    case kCimReal32:
    case kCimReal64: {
        std::vector<std::string> items;
        for (double r : v.Reals) items.push_back(Real(r, v.Type == kCimReal32 ? 7 : 15));
        return joined(items);
    }
    case kCimBoolean: {
        std::vector<std::string> items;
        // Only the exact text "true" becomes "True"; anything else, including "TRUE", becomes
        // "False".
        for (const auto& i : v.Items) items.push_back(i == "true" ? "True" : "False");
        return joined(items);
    }
    case kCimDateTime:
        return joined(v.Items);
    default:
        return "";
    }
}

namespace {

// A decimal number with the locale separator; nullopt for anything else.
std::optional<double> ReadDecimal(const std::string& text) {
    // With ',' as separator, "1,5" reads as 1.5 while "1.5" is refused; strtod must consume every
    // character, so "12 MHz" is refused too.
    if (text.empty()) return std::nullopt;
    std::string s = text;
    const char sep = DecimalSeparator();
    for (auto& ch : s) {
        if (ch == sep)
            ch = '.';
        else if (ch == '.' && sep != '.')
            return std::nullopt;
    }
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (end == s.c_str() || *end != '\0') return std::nullopt;
    return v;
}

// call_once makes the first LoadFromIni in the process build the list of lettered drives and their
// folders; later collectors reuse it. The lambda handed to the service returns its own copy of
// that list.
void UseDriveMap() {
    static std::once_flag once;
    std::call_once(once, [] {
        DriveMap map = DriveMap::FromUserSettings();
        std::vector<std::pair<std::string, std::string>> drives;
        for (char letter = 'A'; letter <= 'Z'; ++letter)
            if (auto folder = map.FolderOf(letter))
                drives.push_back({std::string(1, letter) + ":", *folder});
        WmiService::Local().SetDrives([drives] { return drives; });
    });
}

class TWMIExecuter : public TBackgroundExecuter {
public:
    // The period is in milliseconds: Interval 10 with IntervalSeconds off gives 600000. The int64
    // cast comes before the multiply, so a large Interval does not overflow int.
    TWMIExecuter(std::shared_ptr<BackgroundChannel> channel, const TWMICollector& source)
        : TBackgroundExecuter(std::move(channel),
                              int64_t(source.Interval) * (source.IntervalSeconds ? 1000 : 60000)),
          computer_(source.Computer), nameSpace_(source.NameSpace), query_(source.BuildQuery()),
          property_(source.WMIProperty) {}

protected:
    void RunOnce() override {
        Store(TWMICollector::RunQuery(computer_, nameSpace_, query_, property_));
    }

private:
    std::string computer_, nameSpace_, query_, property_;
};

} // namespace

std::string TWMICollector::BuildQuery() const {
    std::string where;
    // Example: Instance DeviceID="CPU0",Status="OK" becomes the clause DeviceID="CPU0" AND
    // Status="OK".
    for (char ch : Instance) {
        if (ch == ',')
            where += " AND ";
        else
            where += ch;
    }
    return "SELECT " + WMIProperty + " FROM " + WMIClass + " WHERE " + where;
}

// Failures come back as text, not errors. A computer other than this one, or a failed query, gives
// an untranslated "[Invalid query]" and drops the service's error text. No rows gives "[Object not
// found]" and a missing property gives "[Empty]". Only the first row is read.
std::string TWMICollector::RunQuery(const std::string& computer, const std::string& nameSpace,
                                    const std::string& wql, const std::string& property) {
    const std::string invalid = "[Invalid query]";
    if (!WmiService::IsLocalComputer(computer)) return invalid;
    std::vector<WmiObject> rows;
    std::string error;
    if (!WmiService::Local().Query(nameSpace, wql, rows, error)) return invalid;
    if (rows.empty()) return Translate("[Object not found]", "WMI_NOT_FOUND");
    const WmiValue* value = rows.front().Find(property);
    if (!value) return Translate("[Empty]", "WMI_NULL");
    return ValueText(*value);
}

void TWMICollector::SaveToIni(TCustomIniFile& ini, const std::string& section) {
    ini.WriteString(section, "Type", ClassName());
    ini.WriteString(section, "Computer", Computer);
    ini.WriteString(section, "NameSpace", NameSpace);
    ini.WriteString(section, "Username", Username);
    ini.WriteString(section, "Password", Password);
    ini.WriteString(section, "WMIClass", WMIClass);
    ini.WriteString(section, "Instance", Instance);
    ini.WriteString(section, "WMIProperty", WMIProperty);
    ini.WriteBool(section, "AllowConvert", AllowConvert);
    ini.WriteFloat(section, "Factor", Factor);
    ini.WriteInteger(section, "FromIndex", FromIndex);
    ini.WriteInteger(section, "ToIndex", ToIndex);
    ini.WriteBool(section, "IntervalSeconds", IntervalSeconds);
    ini.WriteInteger(section, "Interval", Interval);
}

// NameSpace and Instance are the only text fields not cut to kMaxField; the defaults match the
// field initialisers in the header.
void TWMICollector::LoadFromIni(TCustomIniFile& ini, const std::string& section) {
    Computer = Cut(ini.ReadString(section, "Computer", "."));
    Username = Cut(ini.ReadString(section, "Username", ""));
    Password = Cut(ini.ReadString(section, "Password", ""));
    NameSpace = ini.ReadString(section, "NameSpace", "root\\cimv2");
    WMIClass = Cut(ini.ReadString(section, "WMIClass", "win32_processor"));
    Instance = ini.ReadString(section, "Instance", "DeviceID=\"CPU0\"");
    WMIProperty = Cut(ini.ReadString(section, "WMIProperty", "CurrentClockSpeed"));
    AllowConvert = ini.ReadBool(section, "AllowConvert", false);
    Factor = float(ini.ReadFloat(section, "Factor", 1.0));
    FromIndex = ini.ReadInteger(section, "FromIndex", 1);
    ToIndex = ini.ReadInteger(section, "ToIndex", 1);
    IntervalSeconds = ini.ReadBool(section, "IntervalSeconds", false);
    Interval = ini.ReadInteger(section, "Interval", 10);
    // Runs before the worker is started, so the first query is made with the drive list in place.
    UseDriveMap();
    StartExecuter([this](std::shared_ptr<BackgroundChannel> channel) {
        return std::make_unique<TWMIExecuter>(std::move(channel), *this);
    });
    // The first value is there when the config has loaded; local queries take microseconds.
    if (ExecuterStarted()) StoreValue(RunQuery());
}

// Copies the settings and the latest value; it starts no worker itself.
std::unique_ptr<TSourceBase> TWMICollector::Clone() const {
    auto copy = std::make_unique<TWMICollector>();
    copy->Computer = Computer;
    copy->NameSpace = NameSpace;
    copy->Username = Username;
    copy->Password = Password;
    copy->WMIClass = WMIClass;
    copy->Instance = Instance;
    copy->WMIProperty = WMIProperty;
    copy->AllowConvert = AllowConvert;
    copy->Factor = Factor;
    copy->FromIndex = FromIndex;
    copy->ToIndex = ToIndex;
    copy->Interval = Interval;
    copy->IntervalSeconds = IntervalSeconds;
    CopyLatestTo(*copy);
    return copy;
}

std::string TWMICollector::GetValue() {
    std::string latest = LatestValue();
    if (!AllowConvert) return latest;
    // A text that is not a number reads as 0 and, like a real zero, is returned unchanged. With
    // Factor 0.5, "2400" gives "1200" and "[Empty]" stays "[Empty]".
    double n = ReadDecimal(latest).value_or(0);
    if (n == 0) return latest;
    return Real(n * double(Factor), 15);
}

std::string TWMICollector::GetXmlDescription() {
    // FromIndex and ToIndex index kUnitNames; outside 0..7 the attribute is empty, and the default
    // 1 gives "BYTES".
    auto unit = [](int i) { return i >= 0 && i < 8 ? std::string(kUnitNames[i]) : std::string(); };
    return TSourceBase::GetXmlDescription() + "<WMI CONVERTFROM=\"" + unit(FromIndex) +
           "\" CONVERTTO=\"" + unit(ToIndex) + "\" INTERVAL=\"" + std::to_string(Interval) +
           "\" FREQUENCY=\"" + (IntervalSeconds ? "SECOND" : "MINUTE") + "\"><CLASS>" + WMIClass +
           "</CLASS>\r\n<INSTANCE>" + Instance + "</INSTANCE>\r\n<PROPERTY>" + WMIProperty +
           "</PROPERTY>\r\n</WMI>";
}

std::string TWMICollector::BackgroundWork() const {
    std::string work = "WMI query: " + BuildQuery();
    if (!Username.empty())
        work += " (Username " + Username + " not used: this computer's values need no login)";
    return work;
}

std::string TWMICollector::BackgroundProblem() const {
    // The checks run in order and the first failure is returned; an empty text means the settings
    // passed every check, including a real query.
    if (!WmiService::IsLocalComputer(Computer))
        return "WMI: only this computer is served, not " + Computer;
    const auto* cls = WmiService::FindClass(NameSpace, WMIClass);
    if (!cls) {
        std::string names;
        for (const auto& c : WmiService::Classes())
            names += (names.empty() ? "" : ", ") + c.Namespace + ":" + c.Name;
        return "WMI: no class " + WMIClass + " in " + NameSpace + "; provided: " + names;
    }
    std::string props;
    bool found = false;
    for (const auto& p : cls->Properties) {
        props += (props.empty() ? "" : ", ") + p.Name;
        // Property names match ignoring case, so currentclockspeed finds CurrentClockSpeed; the
        // list still names every property.
        if (p.Name.size() == WMIProperty.size() &&
            std::equal(p.Name.begin(), p.Name.end(), WMIProperty.begin(), [](char a, char b) {
                return std::tolower(static_cast<unsigned char>(a)) ==
                       std::tolower(static_cast<unsigned char>(b));
            }))
            found = true;
    }
    if (!found)
        return "WMI: " + cls->Name + " has no property " + WMIProperty + "; provided: " + props;
    std::vector<WmiObject> rows;
    std::string error;
    if (!WmiService::Local().Query(NameSpace, BuildQuery(), rows, error)) return "WMI: " + error;
    return "";
}

} // namespace vantorel
