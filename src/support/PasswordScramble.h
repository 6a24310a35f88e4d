#pragma once
// The stored form of passwords (proxy password, mail password): decimal numbers each followed
// by "|", one a byte, each byte XOR the high byte of a 16-bit key that advances with every
// stored number.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vantorel {

constexpr uint16_t kFallbackScrambleKey = 50461;

// The first key of this machine: the low 16 bits of a stable machine identifier
// (/etc/machine-id), or the fixed fallback when none can be read.
uint16_t MachineScrambleKey();

std::string PasswordScramble(std::string_view password, uint16_t firstKey);
std::string PasswordScramble(std::string_view password);
// nullopt when the text cannot be unscrambled (a piece that is not a number, an empty text).
std::optional<std::string> PasswordUnscramble(std::string_view stored, uint16_t firstKey);
std::optional<std::string> PasswordUnscramble(std::string_view stored);

}  // namespace vantorel
