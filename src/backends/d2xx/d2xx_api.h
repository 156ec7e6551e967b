#pragma once
// Our own declarations of the D2XX functions the backend looks up, written
// from FTDI's documented interface: every function returns FT_STATUS (a
// 32-bit ULONG); DWORD and ULONG are 32-bit unsigned, UCHAR an unsigned byte;
// the handle is an opaque pointer. On Windows the functions use the WINAPI
// (__stdcall) convention; elsewhere the platform's C convention.

#include <cstdint>

#if defined(_WIN32)
#define VESTREL_D2XX_CALL __stdcall
#else
#define VESTREL_D2XX_CALL
#endif

namespace vestrel::d2xx {

using DWORD = std::uint32_t;
using ULONG = std::uint32_t;
using UCHAR = unsigned char;
using Status = ULONG;  // FT_STATUS
using Handle = void*;  // FT_HANDLE

extern "C" {
using OpenExFn = Status(VESTREL_D2XX_CALL*)(void* arg, DWORD flags, Handle* handle);
using ResetDeviceFn = Status(VESTREL_D2XX_CALL*)(Handle handle);
using PurgeFn = Status(VESTREL_D2XX_CALL*)(Handle handle, ULONG mask);
using SetLatencyTimerFn = Status(VESTREL_D2XX_CALL*)(Handle handle, UCHAR ms);
using GetLatencyTimerFn = Status(VESTREL_D2XX_CALL*)(Handle handle, UCHAR* ms);
using SetTimeoutsFn = Status(VESTREL_D2XX_CALL*)(Handle handle, ULONG readMs, ULONG writeMs);
// The event and error characters, each with its enable flag (0 or 1).
using SetCharsFn = Status(VESTREL_D2XX_CALL*)(Handle handle, UCHAR eventChar, UCHAR eventEnable, UCHAR errorChar,
                                              UCHAR errorEnable);
using WriteFn = Status(VESTREL_D2XX_CALL*)(Handle handle, void* buffer, DWORD length, DWORD* written);
using ReadFn = Status(VESTREL_D2XX_CALL*)(Handle handle, void* buffer, DWORD length, DWORD* read);
using GetStatusFn = Status(VESTREL_D2XX_CALL*)(Handle handle, DWORD* rxQueue, DWORD* txQueue, DWORD* eventStatus);
using CloseFn = Status(VESTREL_D2XX_CALL*)(Handle handle);
// Listing (optional): the number of chips, then each chip's details. The
// serial number buffer takes 16 characters, the description 64.
using CreateDeviceInfoListFn = Status(VESTREL_D2XX_CALL*)(DWORD* count);
using GetDeviceInfoDetailFn = Status(VESTREL_D2XX_CALL*)(DWORD index, DWORD* flags, DWORD* type, DWORD* id,
                                                         DWORD* location, void* serial, void* description,
                                                         Handle* handle);
}

inline constexpr std::uint32_t SerialRoom = 16;
inline constexpr std::uint32_t DescriptionRoom = 64;

}  // namespace vestrel::d2xx
