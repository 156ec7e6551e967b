#pragma once
// Proving a block-loader write: the range is read back into a scratch buffer
// and compared. On the first problem the status text names it and the
// routine returns 0; 1 when every byte matched.

#include <cstdint>
#include <string>

#include "link/usbtbp.h"
#include "core/window_ops.h"

namespace vestrel {

inline constexpr const char* LabelTables = "таблиц ";
inline constexpr const char* LabelProgram = "программы ";

int VerifyProgramRange(Usbtbp& link, WindowOps& window, const std::uint8_t* expected, std::uint16_t address,
                       std::uint16_t count, const std::string& label);
int VerifySettingsRange(Usbtbp& link, WindowOps& window, const std::uint8_t* expected, std::uint16_t address,
                        std::uint16_t count);

}  // namespace vestrel
