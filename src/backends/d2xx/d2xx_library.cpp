/*
 * Binds the D2XX entry points out of a dynamically loaded module and forwards calls to them under
 * one reader-writer lock. Load hands over a Library only once the required functions have
 * resolved, so the forwarding methods use their pointers without a check. List alone sets broken_,
 * and from then on List and OpenEx refuse without entering the vendor code. The forwarding methods
 * return the vendor's status unchanged; List and Load turn failures into text.
 */
#include "backends/d2xx/d2xx_library.h"

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "link/port/ft_types.h"

namespace vestrel::d2xx {

namespace {
// Object and function pointers are converted by copying their bits, which
// every platform that has dlsym / GetProcAddress supports.
template <typename Fn>
vestrel::Status Resolve(const DynamicLibrary& module, const char* name, Fn& target) {
  const Result<void*> address = module.Symbol(name);
  // On failure the target keeps its earlier value, which is nullptr in a fresh Library.
  if (!address) return address.Error();
  // The copy takes sizeof target bytes out of a void*, so a platform with unequal pointer sizes
  // must fail to build.
  static_assert(sizeof(Fn) == sizeof(void*));
  std::memcpy(&target, &address.Value(), sizeof target);
  return {};
}
}  // namespace

const char* DefaultLibraryName() {
#if defined(_WIN32)
  return "ftd2xx.dll";
#elif defined(__APPLE__)
  return "libftd2xx.dylib";
#else
  return "libftd2xx.so";
#endif
}

std::string LocationText(DWORD location) {
  // The longest text is "0x", eight digits and the terminator, 11 bytes. VendorD2xxPort::Find
  // compares this text with the key's location, so upper-case digits without padding are part of
  // the contract: 322 gives "0x142".
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", static_cast<unsigned>(location));
  return text;
}

// Neither this nor the other calls on an open chip look at broken_, so a chip opened before a
// listing failed can still be driven.
ULONG Library::ResetDevice(Handle handle) {
  std::shared_lock lock(shared_);
  return resetDevice_(handle);
}

ULONG Library::Purge(Handle handle, ULONG mask) {
  std::shared_lock lock(shared_);
  return purge_(handle, mask);
}

ULONG Library::SetLatencyTimer(Handle handle, UCHAR ms) {
  std::shared_lock lock(shared_);
  return setLatencyTimer_(handle, ms);
}

ULONG Library::GetLatencyTimer(Handle handle, UCHAR* ms) {
  std::shared_lock lock(shared_);
  return getLatencyTimer_(handle, ms);
}

ULONG Library::SetTimeouts(Handle handle, ULONG readMs, ULONG writeMs) {
  std::shared_lock lock(shared_);
  return setTimeouts_(handle, readMs, writeMs);
}

ULONG Library::SetChars(Handle handle, UCHAR eventChar, UCHAR eventEnable, UCHAR errorChar, UCHAR errorEnable) {
  std::shared_lock lock(shared_);
  return setChars_(handle, eventChar, eventEnable, errorChar, errorEnable);
}

ULONG Library::Write(Handle handle, void* buffer, DWORD length, DWORD* written) {
  std::shared_lock lock(shared_);
  return write_(handle, buffer, length, written);
}

ULONG Library::Read(Handle handle, void* buffer, DWORD length, DWORD* read) {
  std::shared_lock lock(shared_);
  return read_(handle, buffer, length, read);
}

ULONG Library::GetStatus(Handle handle, DWORD* rxQueue, DWORD* txQueue, DWORD* eventStatus) {
  std::shared_lock lock(shared_);
  return getStatus_(handle, rxQueue, txQueue, eventStatus);
}

Result<std::vector<ListedChip>> Library::List() {
  // This refusal leaves broken_ empty, so a library without the listing can still open chips. The
  // pointers need no lock here, as they do not change after Load.
  if (!CanList()) return Failure{Path + " cannot list chips (no FT_CreateDeviceInfoList)"};
  std::unique_lock lock(shared_);
  // Tested under the same exclusive lock that sets it: of two threads listing at once, the second
  // sees the first one's failure instead of calling the library again.
  if (!broken_.empty()) return Failure{broken_};
  DWORD count = 0;
  const ULONG status = createDeviceInfoList_(&count);
  if (status != FT_OK) {
    // Nothing clears this text, so the refusal lasts as long as the Library object.
    broken_ = "FT_CreateDeviceInfoList: " + std::string(FtStatusName(status)) + " (" + std::to_string(status) +
              ") from " + Path + ": the library cannot work on this machine";
    return Failure{broken_};
  }
  std::vector<ListedChip> listed;
  for (DWORD index = 0; index < count; ++index) {
    ListedChip chip;
    DWORD type = 0;
    DWORD id = 0;
    // One spare byte each: the library may fill the documented room completely.
    std::array<char, SerialRoom + 1> serial{};
    std::array<char, DescriptionRoom + 1> text{};
    Handle handle = nullptr;
    // A chip whose details cannot be read is left out, so the result may hold fewer than count
    // entries. The type, id and handle are received but not used.
    if (getDeviceInfoDetail_(index, &chip.Flags, &type, &id, &chip.Location, serial.data(), text.data(), &handle) !=
        FT_OK)
      continue;
    chip.Description = BoundedString(text.data(), DescriptionRoom);
    chip.Serial = BoundedString(serial.data(), SerialRoom);
    listed.push_back(std::move(chip));
  }
  return listed;
}

ULONG Library::OpenEx(void* key, DWORD flags, Handle* handle) {
  std::unique_lock lock(shared_);
  // Tested after the lock is taken, so an open that waited behind a failing listing is refused
  // too.
  if (!broken_.empty()) return FT_DEVICE_NOT_FOUND;
  return openEx_(key, flags, handle);
}

ULONG Library::Close(Handle handle) {
  // Not refused when broken_ is set, so that handles opened earlier can still be given back.
  std::unique_lock lock(shared_);
  return close_(handle);
}

// Returns a copy, because a reference would be read after the lock is gone.
std::string Library::Broken() {
  std::shared_lock lock(shared_);
  return broken_;
}

Result<std::shared_ptr<Library>> Library::Load(const std::string& path) {
  Result<std::unique_ptr<DynamicLibrary>> opened = DynamicLibrary::Open(path);
  if (!opened) return Failure{"the D2XX library " + path + " is not loadable: " + opened.Reason()};
  std::unique_ptr<DynamicLibrary> module = std::move(opened).Value();
  auto library = std::make_shared<Library>();
  // The first function missing stops the search and is the one named.
  vestrel::Status complete;
  const auto need = [&](const char* name, auto& target) {
    if (complete) complete = Resolve(*module, name, target);
  };
  need("FT_OpenEx", library->openEx_);
  need("FT_ResetDevice", library->resetDevice_);
  need("FT_Purge", library->purge_);
  need("FT_SetLatencyTimer", library->setLatencyTimer_);
  need("FT_GetLatencyTimer", library->getLatencyTimer_);
  need("FT_SetTimeouts", library->setTimeouts_);
  need("FT_SetChars", library->setChars_);
  need("FT_Write", library->write_);
  need("FT_Read", library->read_);
  need("FT_GetStatus", library->getStatus_);
  need("FT_Close", library->close_);
  if (!complete) return Failure{"the D2XX library " + path + " is unusable: " + complete.Reason()};
  // The listing is usable only as a pair: if just one of the two resolves, both are reset and
  // CanList() is false, but the load still succeeds.
  if (!Resolve(*module, "FT_CreateDeviceInfoList", library->createDeviceInfoList_) ||
      !Resolve(*module, "FT_GetDeviceInfoDetail", library->getDeviceInfoDetail_)) {
    library->createDeviceInfoList_ = nullptr;
    library->getDeviceInfoDetail_ = nullptr;
  }
  library->Path = path;
  // Must come before the move below, which empties the local pointer. The Library then owns the
  // module, since its function pointers lead into that module's code.
  library->File = module->FilePath();
  library->module_ = std::move(module);
  return library;
}

}  // namespace vestrel::d2xx
