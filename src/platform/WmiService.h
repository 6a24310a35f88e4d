#pragma once
// Management data in the shape WMI gives it: classes of objects with typed properties, asked
// for with WQL ("SELECT prop FROM class WHERE a=b AND c='d'"). Providers read /proc, /sys and
// the system's own files; only the local computer is served.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace vantorel {

// CIM type codes as WMI reports them.
enum CimType : int {
    kCimSint16 = 2,
    kCimSint32 = 3,
    kCimReal32 = 4,
    kCimReal64 = 5,
    kCimString = 8,
    kCimBoolean = 11,
    kCimSint8 = 16,
    kCimUint8 = 17,
    kCimUint16 = 18,
    kCimUint32 = 19,
    kCimSint64 = 20,
    kCimUint64 = 21,
    kCimDateTime = 101,
};

struct WmiValue {
    int Type = kCimString;
    bool Null = true;
    bool Array = false;
    // Integers in decimal, strings as they are, booleans "true"/"false", date-times in WMI's
    // text form; reals in Reals.
    std::vector<std::string> Items;
    std::vector<double> Reals;

    static WmiValue Text(std::string s);
    static WmiValue Int(int type, int64_t v);
    static WmiValue UInt(int type, uint64_t v);
    static WmiValue Bool(bool v);
    static WmiValue Real(int type, double v);
    static WmiValue DateTime(std::string wmiText);
    static WmiValue Texts(std::vector<std::string> items);
    static WmiValue None(int type) {
        WmiValue v;
        v.Type = type;
        return v;
    }
};

struct WmiObject {
    std::vector<std::pair<std::string, WmiValue>> Properties;
    // nullptr when the object has no property of that name (ASCII case ignored).
    const WmiValue* Find(const std::string& name) const;
};

struct WqlCondition {
    std::string Property;
    std::string Op;      // = <> < > <= >= IS "IS NOT"
    std::string Literal; // the literal's text (strings unquoted)
    enum Kind { String, Number, Boolean, Null } LiteralKind = String;
};

struct WqlQuery {
    std::vector<std::string> Properties; // empty for "*"
    std::string Class;
    // OR of ANDs: the WHERE part in disjunctive form (no parentheses).
    std::vector<std::vector<WqlCondition>> Where;
};

// Reads a WQL SELECT. Keywords and names ignore case; strings are in '' or "" with a
// backslash escaping the next character; AND binds tighter than OR.
bool ParseWql(const std::string& text, WqlQuery& query, std::string& error);

// "YYYYMMDDHHMMSS.mmmmmm+UUU" for seconds since the epoch, in local time with its UTC offset
// in minutes.
std::string WmiDateTime(int64_t unixSeconds, int micro = 0);

class WmiService {
public:
    struct PropertyInfo {
        std::string Name;
        int Type;
        bool Array = false;
    };
    struct ClassInfo {
        std::string Namespace; // "root\cimv2" or "root\wmi"
        std::string Name;
        std::vector<PropertyInfo> Properties;
    };

    static WmiService& Local();

    // The classes provided, with their properties.
    static const std::vector<ClassInfo>& Classes();
    // nullptr when no class of that name is in the namespace (ASCII case ignored; the
    // namespace may be written with "\" or "/").
    static const ClassInfo* FindClass(const std::string& nameSpace, const std::string& name);
    // ".", "localhost", "127.0.0.1", "::1" and this computer's host name are local.
    static bool IsLocalComputer(const std::string& computer);

    // Runs a query; false with `error` for a malformed query, an unknown class or property.
    bool Query(const std::string& nameSpace, const std::string& wql, std::vector<WmiObject>& rows,
               std::string& error);

    // Win32_LogicalDisk's drives: pairs of "X:" and folder. The default gives "C:" for "/".
    using DriveList = std::function<std::vector<std::pair<std::string, std::string>>()>;
    void SetDrives(DriveList drives);

private:
    std::vector<WmiObject> Provide(const ClassInfo& cls);

    std::mutex mutex_;
    DriveList drives_;
    // Processor time seen at the last query, for load figures between two queries.
    std::vector<std::pair<uint64_t, uint64_t>> lastCpu_; // busy, total per line of /proc/stat
};

} // namespace vantorel
