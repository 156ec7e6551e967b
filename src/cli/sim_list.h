#pragma once
// The --simulate list: "block", "image", or several joined with commas, one
// simulated chip per entry.

#include <string>
#include <vector>

#include "sim/loader_model.h"

namespace vestrel::cli {

// Block chips report loader version 11, image chips version 12. False, with
// the reason in *error, for an empty list or an unknown word.
bool ParseSimulateList(const std::string& list, std::vector<sim::LoaderConfig>& loaders, std::string* error);

}  // namespace vestrel::cli
