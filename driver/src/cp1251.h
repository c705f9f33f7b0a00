// Windows code page 1251 <-> UCS2, by a fixed table: the driver never touches the locale.
#pragma once

#include <cstdint>

namespace tarvo {

// The UCS2 unit of a code page 1251 byte. The one byte that code page 1251 leaves
// undefined (0x98) maps to U+0098.
uint16_t Cp1251ToUcs2(uint8_t byte);

// The code page 1251 byte of a UCS2 unit; false when the code page has none.
bool Ucs2ToCp1251(uint16_t unit, uint8_t &byte);

}  // namespace tarvo
