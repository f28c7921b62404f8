// The five checksums the checksum window offers, over a range of bytes in
// address order.
//
//   "CRC-16 Standard"  CRC-16/ARC: reflected, polynomial 0x8005, start 0
//   "CRC-16 CCITT"     polynomial 0x1021 MSB first, start 0xFFFF, no augmentation
//                      (the AUG-CCITT register before its two zero bytes)
//   "CRC-32"           the standard CRC-32 (zlib's crc32)
//   "XOR-16"           rotate left 5 (16 bits), then xor the byte into the low byte
//   "XOR-32"           over 16-bit little-endian words, rotate left 5 (32 bits),
//                      then xor the word into the low half; an odd length first
//                      xors the word of bytes 0 and 1 and then starts its
//                      words at byte 1
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

enum class TChecksumKind { Crc16Standard, Crc16Ccitt, Crc32, Xor16, Xor32 };

inline constexpr int ChecksumKindCount = 5;

// The names in list order (the order of TChecksumKind).
inline constexpr const char* ChecksumNames[ChecksumKindCount] = {"CRC-16 Standard", "CRC-16 CCITT", "CRC-32",
                                                                 "XOR-16", "XOR-32"};

// The algorithm of a name, compared without regard to case; none for any
// other text.
std::optional<TChecksumKind> ChecksumByName(const std::string& name);

// Hex digits of the displayed value: 4 for the 16-bit algorithms, 8 for the
// 32-bit ones.
int ChecksumDigits(TChecksumKind kind);

// The checksum of length bytes at data (data may be null when length is 0).
// Never reads outside the range.
uint32_t Checksum(TChecksumKind kind, const uint8_t* data, size_t length);

// The value as shown: upper-case hex, most significant digit first, leading
// zeros kept, ChecksumDigits(kind) digits.
std::string ChecksumText(TChecksumKind kind, uint32_t value);
