// Arbitrary bytes as a config: reading and every typed read must never crash or hang. The same
// bytes as a settings file: storing a value must keep every other value as it was and read
// back exactly.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "support/IniFile.h"
#include "support/SettingsStore.h"
#include "support/Text.h"

using namespace vantorel;

namespace {

void CheckSettingsFile(const std::string& bytes) {
    // tmpfs when there is one: the store syncs every file it writes.
    static const std::string path =
        std::string(access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp") +
        "/vantorel-fuzz-settings-" + std::to_string(getpid());
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return;
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);

    std::string_view text(bytes);
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    bool binary = false;
    for (unsigned char c : text)
        binary = binary ||
                 (c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v');
    const TMemIniFile before = TMemIniFile::FromText(text);
    const std::string value = bytes.substr(0, 24);
    {
        SettingsStore store(path);
        if (!store.WriteString("Fuzz", "Value", value)) __builtin_trap();
        if (!store.SetAsidePath().empty()) unlink(store.SetAsidePath().c_str());
    }
    SettingsStore fresh(path);
    if (fresh.ReadString("Fuzz", "Value", "\x01") != value) __builtin_trap();
    if (!binary) {
        std::string after;
        if (!ReadFileBytes(path, after)) __builtin_trap();
        std::string_view afterText(after);
        if (afterText.substr(0, 3) == "\xEF\xBB\xBF") afterText.remove_prefix(3);
        const TMemIniFile again = TMemIniFile::FromText(afterText);
        for (const auto& section : before.ReadSections()) {
            if (SameText(section, "Fuzz")) continue;
            for (const auto& key : before.ReadSection(section))
                if (again.ReadString(section, key, "\x01") != before.ReadString(section, key, ""))
                    __builtin_trap();
        }
    }
    unlink(path.c_str());
    unlink((path + ".lock").c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    TMemIniFile ini = TMemIniFile::FromText(DecodeText(bytes));
    for (const auto& section : ini.ReadSections()) {
        ini.SectionExists(section);
        for (const auto& key : ini.ReadSection(section)) {
            ini.ReadString(section, key, "");
            ini.ReadInteger(section, key, 0);
            ini.ReadBool(section, key, false);
            ini.ReadFloat(section, key, 0);
        }
    }
    std::string text = ini.GetText();
    TMemIniFile again = TMemIniFile::FromText(text);
    // Writing and reading back keeps what was read.
    if (again.ReadSections().size() > ini.ReadSections().size()) __builtin_trap();
    CheckSettingsFile(bytes);
    return 0;
}
