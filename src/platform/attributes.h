// File attribute words.
#pragma once
#include <cstdint>

constexpr uint16_t ATTRIBUTE_READ_ONLY = 0x01;
constexpr uint16_t ATTRIBUTE_DIRECTORY = 0x10;
constexpr uint16_t ATTRIBUTE_ARCHIVE = 0x20;
constexpr uint16_t ATTRIBUTE_UNKNOWN = 0xFFFF;

// 0x10 directory, 0x20 regular file, plus 0x01 when the owner may not write, from the
// Unix-style mode of a file's status.
uint16_t attributes_of_mode(uint16_t mode);
// The permission bits (0777) of a member's Unix mode as the process's file-creation mask
// leaves them; set-user-id, set-group-id and sticky bits are never given.
unsigned member_permissions(uint16_t unix_mode);
