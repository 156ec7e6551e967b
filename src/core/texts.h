#pragma once
// The operator's texts, all made here: the step announcements, the status
// line a procedure leaves and the modal messages, each from an outcome.
// Texts with numbers are fixed texts followed directly by decimal numbers,
// every blank coming from the fixed texts.

#include <cstdint>
#include <string>

#include "core/outcome.h"
#include "link/result_code.h"

namespace vestrel {

// A result code as a signed 8-bit number (200 reads -56).
std::string CodeText(ResultCode rc);
// A device address as an unsigned 16-bit number.
std::string AddressText(std::uint16_t address);
// Loader version v as "v/10.v%10" (12 reads 1.2).
std::string VersionText(std::uint8_t version);

// The text that announces a step ("Стирание памяти"); empty for steps that
// are not announced.
std::string StepText(Step step);

// The status line as the procedure leaves it; empty when the outcome leaves
// the status line as it was (an upload whose file was not chosen or could
// not be opened).
std::string StatusText(const Outcome& outcome);

// The modal message the outcome shows ("Файл не удается открыть"); empty
// when there is none.
std::string MessageText(const Outcome& outcome);

// Why a file is refused for an upload.
std::string RefusalText(UploadRefusal refusal);

}  // namespace vestrel
