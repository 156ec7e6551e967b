// A stand-in for FTDI's D2XX shared library, for testing the run-time
// loading glue. It exports the D2XX functions with their C names and
// documented signatures and forwards each to a chip that the test attaches
// through vestrel_fake_d2xx_attach (a simulated chip, normally). Its state
// is the one attached chip: a test fixture, not product code.
//
// A program that cannot attach a chip (vestrel-cli run by a test) gets one
// chip "USB TBP-572" listed, which no one can open, by setting
// VESTREL_FAKE_D2XX_SERIAL to its serial number ("\xHH" stands for a byte).
//
// While the chip is open it is listed as FTDI's library may list an open
// chip: flagged open, without its serial number and description. The chip
// sits at location id 0x11.
//
// A library that cannot work: vestrel_fake_d2xx_fail_listing(status), or
// VESTREL_FAKE_D2XX_LIST_STATUS set to a status, makes FT_CreateDeviceInfoList
// fail with it. An FT_OpenEx after a failed listing is counted
// (vestrel_fake_d2xx_opens_after_failed_listing), and, as with FTDI's library,
// crashes the program when the failure came from the environment.

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "backends/d2xx/d2xx_api.h"
#include "link/port/d2xx_port.h"

#if defined(_WIN32)
#define FAKE_EXPORT extern "C" __declspec(dllexport)
#else
#define FAKE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {
using namespace vestrel::d2xx;

constexpr DWORD ChipLocation = 0x11;

struct Attached {
  vestrel::D2xxPort* Chip = nullptr;
  std::string Description;
  std::string Serial;
  int Open = 0;  // handles open on the chip
};
Attached& State() {
  static Attached state;
  return state;
}

struct Listing {
  Status FailWith = 0;  // what FT_CreateDeviceInfoList returns instead of FT_OK
  bool Failed = false;  // a listing failed
  int OpensAfterFailure = 0;
};
Listing& ListingState() {
  static Listing listing;
  return listing;
}
Status EnvironmentListStatus() {
  const char* value = std::getenv("VESTREL_FAKE_D2XX_LIST_STATUS");
  return value != nullptr ? static_cast<Status>(std::strtoul(value, nullptr, 10)) : 0;
}

// "\xHH" in the serial number stands for the byte HH, so that a test can
// give control characters through any platform's environment.
std::string Unescaped(const char* text) {
  std::string out;
  for (const char* p = text; *p != '\0'; ++p) {
    if (p[0] == '\\' && p[1] == 'x' && std::isxdigit(static_cast<unsigned char>(p[2])) != 0 &&
        std::isxdigit(static_cast<unsigned char>(p[3])) != 0) {
      out += static_cast<char>(std::stoi(std::string(p + 2, 2), nullptr, 16));
      p += 3;
    } else {
      out += *p;
    }
  }
  return out;
}

// The attached chip's description and serial, or the listed-only chip's.
bool Listed(std::string& description, std::string& serial) {
  const auto& state = State();
  if (state.Chip != nullptr) {
    description = state.Description;
    serial = state.Serial;
    return true;
  }
  const char* listed = std::getenv("VESTREL_FAKE_D2XX_SERIAL");
  if (listed == nullptr || *listed == '\0') return false;
  description = "USB TBP-572";
  serial = Unescaped(listed);
  return true;
}

vestrel::FT_HANDLE Ours(Handle handle) {
  return reinterpret_cast<vestrel::FT_HANDLE>(handle);
}
constexpr Status NotFound = vestrel::FT_DEVICE_NOT_FOUND;
}  // namespace

#if !defined(_WIN32)
// The vendor's library carries a libusb of its own, exported under libusb's
// names. This stands for it: whether the library's own call reaches its own
// function or the one of the libusb the program holds.
namespace {
const char OwnLibusbVersion = 0;
}
FAKE_EXPORT __attribute__((noinline)) const void* libusb_get_version() {
  return &OwnLibusbVersion;
}
FAKE_EXPORT int vestrel_fake_d2xx_binds_own_libusb() {
  return libusb_get_version() == &OwnLibusbVersion ? 1 : 0;
}
#endif

FAKE_EXPORT void vestrel_fake_d2xx_attach(vestrel::D2xxPort* chip, const char* description, const char* serial) {
  State() = Attached{chip, description != nullptr ? description : "", serial != nullptr ? serial : ""};
}

FAKE_EXPORT void vestrel_fake_d2xx_fail_listing(Status status) {
  ListingState() = Listing{status, false, 0};
}

FAKE_EXPORT int vestrel_fake_d2xx_opens_after_failed_listing() {
  return ListingState().OpensAfterFailure;
}

FAKE_EXPORT Status VESTREL_D2XX_CALL FT_OpenEx(void* arg, DWORD flags, Handle* handle) {
  if (ListingState().Failed) {
    ++ListingState().OpensAfterFailure;
    if (EnvironmentListStatus() != 0) std::abort();  // where FTDI's library crashes
  }
  auto& state = State();
  if (state.Chip == nullptr || arg == nullptr) return NotFound;
  std::string description = state.Description;
  if (flags == vestrel::FT_OPEN_BY_SERIAL_NUMBER) {
    if (static_cast<const char*>(arg) != state.Serial) return NotFound;
  } else if (flags == vestrel::FT_OPEN_BY_LOCATION) {
    if (reinterpret_cast<std::uintptr_t>(arg) != ChipLocation) return NotFound;
  } else if (flags == vestrel::FT_OPEN_BY_DESCRIPTION) {
    description = static_cast<const char*>(arg);
  } else {
    return vestrel::FT_INVALID_PARAMETER;
  }
  vestrel::FT_HANDLE opened = 0;
  const Status status = state.Chip->FT_OpenEx(description.c_str(), vestrel::FT_OPEN_BY_DESCRIPTION, &opened);
  if (status == vestrel::FT_OK) {
    *handle = reinterpret_cast<Handle>(opened);
    ++state.Open;
  }
  return status;
}

FAKE_EXPORT Status VESTREL_D2XX_CALL FT_ResetDevice(Handle h) {
  return State().Chip->FT_ResetDevice(Ours(h));
}
FAKE_EXPORT Status VESTREL_D2XX_CALL FT_Purge(Handle h, ULONG mask) {
  return State().Chip->FT_Purge(Ours(h), mask);
}
FAKE_EXPORT Status VESTREL_D2XX_CALL FT_SetLatencyTimer(Handle h, UCHAR ms) {
  return State().Chip->FT_SetLatencyTimer(Ours(h), ms);
}
FAKE_EXPORT Status VESTREL_D2XX_CALL FT_GetLatencyTimer(Handle h, UCHAR* ms) {
  return State().Chip->FT_GetLatencyTimer(Ours(h), ms);
}
FAKE_EXPORT Status VESTREL_D2XX_CALL FT_SetTimeouts(Handle h, ULONG readMs, ULONG writeMs) {
  return State().Chip->FT_SetTimeouts(Ours(h), readMs, writeMs);
}
FAKE_EXPORT Status VESTREL_D2XX_CALL FT_SetChars(Handle h, UCHAR event, UCHAR eventOn, UCHAR error, UCHAR errorOn) {
  return State().Chip->FT_SetChars(Ours(h), event, eventOn, error, errorOn);
}
FAKE_EXPORT Status VESTREL_D2XX_CALL FT_Write(Handle h, void* buffer, DWORD length, DWORD* written) {
  return State().Chip->FT_Write(Ours(h), buffer, length, written);
}
FAKE_EXPORT Status VESTREL_D2XX_CALL FT_Read(Handle h, void* buffer, DWORD length, DWORD* read) {
  return State().Chip->FT_Read(Ours(h), buffer, length, read);
}
#if !VESTREL_FAKE_D2XX_WITHOUT_GETSTATUS
FAKE_EXPORT Status VESTREL_D2XX_CALL FT_GetStatus(Handle h, DWORD* rx, DWORD* tx, DWORD* event) {
  return State().Chip->FT_GetStatus(Ours(h), rx, tx, event);
}
#endif
FAKE_EXPORT Status VESTREL_D2XX_CALL FT_Close(Handle h) {
  auto& state = State();
  const Status status = state.Chip->FT_Close(Ours(h));
  if (status == vestrel::FT_OK && state.Open > 0) --state.Open;
  return status;
}

FAKE_EXPORT Status VESTREL_D2XX_CALL FT_CreateDeviceInfoList(DWORD* count) {
  Listing& listing = ListingState();
  const Status fail = listing.FailWith != 0 ? listing.FailWith : EnvironmentListStatus();
  listing.Failed = fail != 0;
  if (fail != 0) {
    *count = 0;
    return fail;
  }
  std::string description;
  std::string serial;
  *count = Listed(description, serial) ? 1 : 0;
  return vestrel::FT_OK;
}

FAKE_EXPORT Status VESTREL_D2XX_CALL FT_GetDeviceInfoDetail(DWORD index, DWORD* flags, DWORD* type, DWORD* id,
                                                            DWORD* location, void* serial, void* description,
                                                            Handle* handle) {
  std::string listedDescription;
  std::string listedSerial;
  if (!Listed(listedDescription, listedSerial) || index != 0) return NotFound;
  const bool open = State().Open > 0;
  if (open) {
    listedDescription.clear();
    listedSerial.clear();
  }
  *flags = open ? 1 : 0;  // FT_FLAGS_OPENED
  *type = 5;              // FT232R
  *id = 0x04036001;
  *location = ChipLocation;
  // The documented room: 16 bytes of serial number, 64 of description.
  std::strncpy(static_cast<char*>(serial), listedSerial.c_str(), SerialRoom - 1);
  std::strncpy(static_cast<char*>(description), listedDescription.c_str(), DescriptionRoom - 1);
  *handle = nullptr;
  return vestrel::FT_OK;
}
