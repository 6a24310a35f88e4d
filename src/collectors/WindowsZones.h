#pragma once
// Windows time-zone display names and the IANA zones they stand for, from CLDR's
// windowsZones.xml (generated into WindowsZones.cpp by tools/gen_windows_zones.py).
#include <span>

namespace vantorel {

struct WindowsZoneRow {
    const char* Display; // "(UTC+01:00) Amsterdam, Berlin, Bern, Rome, Stockholm, Vienna"
    const char* Std;     // the registry key name, "W. Europe Standard Time"
    const char* Iana;    // "Europe/Kyiv"
    const char* OldIana; // the older name of the same zone ("Europe/Kiev"), or empty
};

// In the order the Windows registry lists its zones.
std::span<const WindowsZoneRow> WindowsZoneRows();

} // namespace vantorel
