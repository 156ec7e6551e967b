#pragma once
// Every text the status line can show, each with the widest numbers it can
// carry: the window's faces check that each one fits the status line.

#include <string>
#include <vector>

namespace vestrel {

// The start-up texts (version 25.5), the step announcements, every failure
// with code -128, address 65535, 128000 bytes received and sum 255, every
// refusal of a file and the end texts. No duplicates.
[[nodiscard]] std::vector<std::string> WorstCaseStatusTexts();

}  // namespace vestrel
