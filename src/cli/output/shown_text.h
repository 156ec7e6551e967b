#pragma once
// Names that come from outside (file names, serial numbers and descriptions
// read from a chip) shown in text output: never as terminal control
// sequences, always on one line. JSON output carries their exact bytes.

#include <string>
#include <string_view>

namespace vestrel::cli {

// `text` with every control character (C0, DEL, C1) and every byte that is
// not part of valid UTF-8 written as a visible escape: \n, \r, \t, \x1b and
// the like; the rest, Russian letters included, as it is.
std::string Shown(std::string_view text);

// `serial` made fit for a part of a file name: ASCII letters, digits, '-',
// '_' and '.' kept, every other byte '_' ("_" when empty).
std::string FileNamePart(std::string_view serial);

}  // namespace vestrel::cli
