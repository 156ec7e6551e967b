#pragma once
// The --simulate list: "block", "image", or several joined with commas, one
// simulated chip per entry. --simulate=LIST is short for --backend sim:LIST.

#include <string>
#include <vector>

#include "backends/sim/loader_model.h"
#include "result/result.h"

namespace vestrel::cli {

// Block chips report loader version 11, image chips version 12. The reason
// for an empty list or an unknown word.
Result<std::vector<sim::LoaderConfig>> ParseSimulateList(const std::string& list);

// The arguments with a bare "--simulate" joined to the word after it when
// that word is a list ("--simulate image" -> "--simulate=image"), and made
// "--simulate=block" otherwise, so that a file name after it is never taken
// for the list.
std::vector<std::string> JoinSimulateList(const std::vector<std::string>& args);

}  // namespace vestrel::cli
