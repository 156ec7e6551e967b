/*
 * Names result codes for diagnostics. rcNotErased has its own name although the device sends it;
 * other codes without a case, such as 200, share the text "device code", so the number must be
 * shown separately.
 */
#include "link/result_code.h"

namespace vestrel {

const char* ResultCodeName(ResultCode rc) {
  switch (rc) {
    case rcOk:
      return "rcOk";
    case rcBulkRefused:
      return "rcBulkRefused";
    case rcNotErased:
      return "rcNotErased";
    case rcBadReply:
      return "rcBadReply";
    case rcWriteFailed:
      return "rcWriteFailed";
    case rcReadFailed:
      return "rcReadFailed";
    case rcNoTail:
      return "rcNoTail";
    case rcTailReadFailed:
      return "rcTailReadFailed";
    case rcBadChecksum:
      return "rcBadChecksum";
    default:
      return "device code";
  }
}

}  // namespace vestrel
