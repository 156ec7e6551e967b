/*
 * Walks libusb's device list, picks out the devices with FTDI's vendor id and opens each one
 * briefly to read its strings. ChipList::Find drives this: a chip that could be read joins the
 * list with a device reference of its own, which the destructor drops, and one that could not adds
 * its place and error to a text instead. A list must be destroyed before the context it was filled
 * from.
 */
#include "backends/libusb/libusb_discovery.h"

#include <array>

#include <libusb.h>

#include "backends/libusb/ftdi_protocol.h"

namespace vestrel::libusb {

namespace {
// USB string descriptors hold at most 126 characters.
constexpr int StringRoom = 256;

std::string BusPlace(libusb_device* device) {
  return "bus " + std::to_string(libusb_get_bus_number(device)) + " device " +
         std::to_string(libusb_get_device_address(device));
}

// The ASCII form of string descriptor `index`; empty for index 0 (none).
int ReadString(libusb_device_handle* handle, std::uint8_t index, std::string& out) {
  out.clear();
  if (index == 0) return 0;
  std::array<unsigned char, StringRoom> text{};
  const int rc = libusb_get_string_descriptor_ascii(handle, index, text.data(), static_cast<int>(text.size()));
  if (rc < 0) return rc;
  out.assign(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(rc));
  return 0;
}
}  // namespace

std::string Describe(const char* what, int code) {
  return std::string(what) + ": " + libusb_strerror(static_cast<libusb_error>(code)) + " (" + libusb_error_name(code) +
         ")";
}

std::string PortPath(libusb_device* device) {
  // USB 3 allows hubs seven deep.
  std::array<std::uint8_t, 7> ports{};
  // An error (negative count) and a root hub (0) both skip the loop and leave the bus number
  // alone. Bus 3 with ports 2, 1, 4 gives "3-2.1.4".
  const int count = libusb_get_port_numbers(device, ports.data(), static_cast<int>(ports.size()));
  std::string path = std::to_string(libusb_get_bus_number(device));
  for (int i = 0; i < count; ++i) path += (i == 0 ? "-" : ".") + std::to_string(ports[static_cast<std::size_t>(i)]);
  return path;
}

int ReadChipStrings(FoundChip& chip) {
  libusb_device_descriptor descriptor{};
  int rc = libusb_get_device_descriptor(chip.Device, &descriptor);
  if (rc != 0) return rc;
  libusb_device_handle* handle = nullptr;
  rc = libusb_open(chip.Device, &handle);
  if (rc != 0) return rc;
  rc = ReadString(handle, descriptor.iProduct, chip.Description);
  // Only the product string is required: a chip whose serial number cannot be read still counts as
  // read, with an empty Serial.
  if (rc == 0 && ReadString(handle, descriptor.iSerialNumber, chip.Serial) != 0) chip.Serial.clear();
  libusb_close(handle);
  return rc;
}

ChipList::~ChipList() {
  for (const FoundChip& chip : chips_) libusb_unref_device(chip.Device);
}

Status ChipList::Find(libusb_context* context) {
  libusb_device** list = nullptr;
  const ssize_t count = libusb_get_device_list(context, &list);
  if (count < 0) return Failure{Describe("libusb_get_device_list", static_cast<int>(count))};
  for (ssize_t i = 0; i < count; ++i) {
    libusb_device* device = list[i];
    libusb_device_descriptor descriptor{};
    if (libusb_get_device_descriptor(device, &descriptor) != 0 || descriptor.idVendor != ftdi::VendorId) continue;
    ++ftdiChips_;
    FoundChip chip;
    // Borrowed from the device list for now, so the failure path below has no reference to give
    // back.
    chip.Device = device;
    const int rc = ReadChipStrings(chip);
    if (rc != 0) {
      if (!unreadable_.empty()) unreadable_ += "; ";
      unreadable_ += BusPlace(device) + ": " + Describe("reading the chip's strings", rc);
      continue;
    }
    chip.Location = PortPath(device);
    chip.Device = libusb_ref_device(device);
    chips_.push_back(std::move(chip));
  }
  // The 1 also drops the list's own references; the chips kept above live on through theirs.
  libusb_free_device_list(list, 1);
  return {};
}

}  // namespace vestrel::libusb
