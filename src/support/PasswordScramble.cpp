/*
 * Turns passwords into the stored text and back. Each byte is XORed with the high byte of a 16-bit
 * key and written as a decimal number followed by "|". After each number the key advances through
 * Advance using that stored number. Unscrambling must start from the same first key, by default
 * the one MachineScrambleKey derives once from the machine id.
 */
#include "support/PasswordScramble.h"

#include "support/IniFile.h"
#include "support/Text.h"

namespace vantorel {

namespace {

uint16_t Advance(uint16_t key, unsigned stored) {
    return uint16_t((unsigned(key) + stored) * 20726u + 6967u);
}

// Non-hex characters are skipped. With "0123abcd..." the serial is 0x0123ABCD and the key is its
// low 16 bits, 0xABCD. An id with fewer than 8 hex digits gives the fallback key.
uint16_t KeyFromId(std::string_view id) {
    // The id is hexadecimal; its first 8 digits play the volume serial number.
    uint32_t serial = 0;
    int digits = 0;
    for (char c : id) {
        int d;
        if (c >= '0' && c <= '9') d = c - '0';
        else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
        else continue;
        serial = serial << 4 | uint32_t(d);
        if (++digits == 8) break;
    }
    return digits == 8 ? uint16_t(serial & 0xFFFF) : kFallbackScrambleKey;
}

}  // namespace

uint16_t MachineScrambleKey() {
    // Computed on first use only. A file that cannot be read, or is blank, moves the search on to
    // the next path.
    static const uint16_t key = [] {
        std::string id;
        for (const char* p : {"/etc/machine-id", "/var/lib/dbus/machine-id"})
            if (ReadFileBytes(p, id) && !Trim(id).empty()) return KeyFromId(Trim(id));
        return kFallbackScrambleKey;
    }();
    return key;
}

std::string PasswordScramble(std::string_view password, uint16_t key) {
    std::string out;
    // The character count is held in one byte.
    if (password.size() > 255) password = password.substr(0, 255);
    for (unsigned char c : password) {
        unsigned stored = c ^ (key >> 8);
        out += std::to_string(stored);
        out += '|';
        key = Advance(key, stored);
    }
    return out;
}

std::string PasswordScramble(std::string_view password) {
    return PasswordScramble(password, MachineScrambleKey());
}

std::optional<std::string> PasswordUnscramble(std::string_view stored, uint16_t key) {
    if (stored.empty()) return std::nullopt;
    std::string out;
    size_t i = 0;
    while (i < stored.size()) {
        size_t bar = stored.find('|', i);
        if (bar == std::string_view::npos) bar = stored.size();
        std::string_view piece = stored.substr(i, bar - i);
        i = bar + 1;
        if (piece.empty() && bar == stored.size()) break;
        unsigned v = 0;
        // Pieces longer than five digits are rejected. Values above 255 keep only their low byte
        // in the output, but the key advances with the full number.
        if (piece.empty() || piece.size() > 5) return std::nullopt;
        for (char c : piece) {
            if (c < '0' || c > '9') return std::nullopt;
            v = v * 10 + unsigned(c - '0');
        }
        out += char((v ^ (key >> 8)) & 0xFF);
        key = Advance(key, v);
    }
    return out;
}

std::optional<std::string> PasswordUnscramble(std::string_view stored) {
    return PasswordUnscramble(stored, MachineScrambleKey());
}

}  // namespace vantorel
