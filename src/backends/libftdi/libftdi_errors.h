#pragma once
// libftdi reports failures as small negative numbers whose meaning depends on
// the function that returned them; the link wants D2XX-style statuses.

#include <string>

#include "link/port/ft_types.h"

struct ftdi_context;

namespace vestrel::libftdi {

enum class Operation { Open, Transfer, Control, Close };

// The status for a negative libftdi return code of `operation`.
FT_STATUS StatusFor(Operation operation, int code);

// "<what>: <libftdi's own text> (libftdi code <code>)".
std::string DescribeFailure(const char* what, ftdi_context* context, int code);

}  // namespace vestrel::libftdi
