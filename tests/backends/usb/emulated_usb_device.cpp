/*
 * Plays the kernel's usbfs side of a USB device inside a umockdev testbed, so that a program's own
 * ioctls reach the emulated chip and loader. Construction publishes the sysfs record and the
 * device node; from then on an ioctl arrives through OnIoctl at Handle, which finds the state of
 * that open client and dispatches. Submit runs control and bulk OUT transfers at once and queues
 * bulk IN ones. Queued transfers move on only when the host reaps, so Reap drives the chip's clock
 * as well as handing back results. State shared between the ioctls and the test's calls is guarded
 * by mutex_.
 */
#include "backends/usb/emulated_usb_device.h"

#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include <umockdev.h>

namespace vestrel::usbtest {

namespace {
// Bit 7 marks the IN direction. Submit takes a bulk urb for any other endpoint address as OUT.
constexpr unsigned char InEndpoint = 0x81;
// A control urb's buffer starts with the setup packet; its data stage follows in the same buffer.
constexpr std::size_t SetupBytes = 8;

// Builds the umockdev record: P is the sysfs path, N the node, E the uevent properties, A the text
// attributes, H a binary attribute in hex. The path and node must agree with sysPath_ and devNode_
// in the constructor.
std::string Record(int number, const ChipStrings& strings) {
  std::string hex;
  // Two hex digits and the terminating null.
  char byte[3];
  for (std::uint8_t b : EmulatedFtdi::Descriptors()) {
    std::snprintf(byte, sizeof byte, "%02x", b);
    hex += byte;
  }
  // The node name and uevent use three digits, the devnum attribute the plain number: 3 gives
  // "003" here and "3" in n.
  char devnum[4];
  std::snprintf(devnum, sizeof devnum, "%03d", number);
  const std::string n = std::to_string(number);
  // Attribute values carry the trailing newline that sysfs files have ("\\n"
  // in umockdev's record format).
  // Named as the kernel names a chip at port `number` of bus 1's root hub
  // ("1-3"), which is where libusb and FTDI's library read its place from.
  return "P: /devices/pci0000:00/0000:00:14.0/usb1/1-" + n + "\n" + "N: bus/usb/001/" + devnum + "\n" +
         "E: SUBSYSTEM=usb\n"
         "E: DEVTYPE=usb_device\n"
         "E: DRIVER=usb\n"
         "E: BUSNUM=001\n"
         "E: DEVNUM=" +
         devnum + "\n" + "E: DEVNAME=/dev/bus/usb/001/" + devnum + "\n" +
         "E: PRODUCT=403/6001/600\n"
         "A: busnum=1\\n\n"
         "A: devnum=" +
         n + "\\n\n" +
         "A: speed=12\\n\n"
         "A: bConfigurationValue=1\\n\n"
         "A: idVendor=0403\\n\n"
         "A: idProduct=6001\\n\n"
         "A: manufacturer=" +
         strings.Manufacturer + "\\n\n" + "A: product=" + strings.Product + "\\n\n" + "A: serial=" + strings.Serial +
         "\\n\n" + "H: descriptors=" + hex + "\n";
}

// The result points into data itself, so it is good only while a reference to data is held.
usbdevfs_urb* UrbOf(UMockdevIoctlData* data) {
  return reinterpret_cast<usbdevfs_urb*>(data->data);
}
}  // namespace

EmulatedUsbBus::EmulatedUsbBus() : testbed_(umockdev_testbed_new()) {}

// Devices keep using the testbed in their destructors and hold no reference of their own that they
// release, so they must be destroyed before the bus.
EmulatedUsbBus::~EmulatedUsbBus() {
  g_object_unref(testbed_);
}

EmulatedUsbDevice::EmulatedUsbDevice(sim::LoaderConfig loader, ChipStrings strings)
    : EmulatedUsbDevice(std::make_unique<EmulatedUsbBus>(), loader, std::move(strings)) {}

// The bus has to exist before the main constructor runs, and ownBus_ can only be set after it.
// Moving the unique_ptr leaves the bus object where it is, so testbed_ stays valid.
EmulatedUsbDevice::EmulatedUsbDevice(std::unique_ptr<EmulatedUsbBus> own, sim::LoaderConfig loader, ChipStrings strings)
    : EmulatedUsbDevice(*own, 1, loader, std::move(strings)) {
  ownBus_ = std::move(own);
}

// chip_ keeps a reference to loader_, so loader_ has to be constructed first. The chip gets a copy
// of strings because Record reads them again below.
EmulatedUsbDevice::EmulatedUsbDevice(EmulatedUsbBus& bus, int number, sim::LoaderConfig loader, ChipStrings strings)
    : testbed_(bus.Testbed()), loader_(loader), chip_(loader_, strings) {
  char devnum[4];
  std::snprintf(devnum, sizeof devnum, "%03d", number);
  sysPath_ = "/sys/devices/pci0000:00/0000:00:14.0/usb1/1-" + std::to_string(number);
  devNode_ = std::string("/dev/bus/usb/001/") + devnum;
  handler_ = umockdev_ioctl_base_new();
  // The signal carries a bare pointer to this object, so the object must stay at its address until
  // the destructor detaches the handler.
  g_signal_connect_after(handler_, "handle-ioctl", G_CALLBACK(&EmulatedUsbDevice::OnIoctl), this);
  GError* error = nullptr;
  // The handler first, so that the node answers as soon as it exists.
  if (!umockdev_testbed_attach_ioctl(testbed_, devNode_.c_str(), handler_, &error) ||
      !umockdev_testbed_add_from_string(testbed_, Record(number, strings).c_str(), &error)) {
    // A failed set-up does not throw; the text waits here for Ready to return it.
    setupError_ = error != nullptr ? error->message : "umockdev testbed set-up failed";
    if (error != nullptr) g_error_free(error);
  }
}

// The inner block ends before Unplug because Unplug locks mutex_ itself and would deadlock. Unplug
// is skipped if the test already called it or if set-up failed. ownBus_ outlives this body, so the
// testbed is still there for the detach.
EmulatedUsbDevice::~EmulatedUsbDevice() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    for (OpenFile& file : files_) Release(file);
    files_.clear();
  }
  if (!unplugged_ && setupError_.empty()) Unplug();
  umockdev_testbed_detach_ioctl(testbed_, devNode_.c_str(), nullptr);
  g_object_unref(handler_);
}

Status EmulatedUsbDevice::Ready() const {
  if (setupError_.empty()) return {};
  return Failure{setupError_};
}

// Queued transfers end with -ESHUTDOWN but keep the count of bytes already moved, and they stay in
// Done, where the host can still reap them.
void EmulatedUsbDevice::Unplug() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    unplugged_ = true;
    for (OpenFile& file : files_) {
      for (auto* pending : {&file.PendingIn, &file.PendingOut}) {
        while (!pending->empty()) {
          Finish(file, pending->front(), -ESHUTDOWN);
          pending->pop_front();
        }
      }
    }
  }
  // The event goes out first, while the testbed still has the device it names.
  umockdev_testbed_uevent(testbed_, sysPath_.c_str(), "remove");
  umockdev_testbed_remove_device(testbed_, sysPath_.c_str());
}

// From here on a plain claim gets EBUSY until the host detaches the driver.
void EmulatedUsbDevice::BindSerialDriver() {
  std::lock_guard<std::mutex> lock(mutex_);
  driverBound_ = true;
}

// Takes a positive errno, which Reap negates. It stays armed until an IN transfer holding at least
// one byte completes, and a second call before that replaces the first.
void EmulatedUsbDevice::FailNextInTransfer(int error) {
  std::lock_guard<std::mutex> lock(mutex_);
  failNextIn_ = error;
}

// Returns a copy, in order of arrival and with repeats kept.
std::vector<unsigned long> EmulatedUsbDevice::Unanswered() {
  std::lock_guard<std::mutex> lock(mutex_);
  return unanswered_;
}

int EmulatedUsbDevice::OnIoctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, void* self) {
  return static_cast<EmulatedUsbDevice*>(self)->Handle(client) ? TRUE : FALSE;
}

// Drops the buffer's reference and passes the urb's on to Done, so the caller only removes its
// queue entry and must not unref either one.
void EmulatedUsbDevice::Finish(OpenFile& file, Urb urb, int status) {
  UrbOf(urb.Urb)->actual_length = static_cast<int>(urb.Filled);
  UrbOf(urb.Urb)->status = status;
  umockdev_ioctl_data_unref(urb.Buffer);
  file.Done.push_back(urb.Urb);
}

// Entries in Done own just the urb, since Finish has already released their buffers. The caller
// still has to remove the file from files_.
void EmulatedUsbDevice::Release(OpenFile& file) {
  for (auto* pending : {&file.PendingIn, &file.PendingOut}) {
    for (auto& urb : *pending) {
      umockdev_ioctl_data_unref(urb.Buffer);
      umockdev_ioctl_data_unref(urb.Urb);
    }
    pending->clear();
  }
  for (auto* urb : file.Done) umockdev_ioctl_data_unref(urb);
  file.Done.clear();
  g_object_unref(file.Client);
}

// A program that closed its node without releasing the interface does not block others: its claim
// counts only while it is connected.
bool EmulatedUsbDevice::ClaimedElsewhere(const OpenFile& file) const {
  for (const OpenFile& other : files_)
    if (&other != &file && other.Claimed && umockdev_ioctl_client_get_connected(other.Client)) return true;
  return false;
}

// Sweeps out closed clients, then finds or adds the caller's entry. Use the returned reference for
// the current ioctl only, as the next call may erase or add entries.
EmulatedUsbDevice::OpenFile& EmulatedUsbDevice::FileOf(UMockdevIoctlClient* client) {
  // The reference held keeps a closed client's address from being reused
  // for a new one before it is let go here.
  for (auto it = files_.begin(); it != files_.end();) {
    if (it->Client != client && !umockdev_ioctl_client_get_connected(it->Client)) {
      Release(*it);
      it = files_.erase(it);
    } else {
      ++it;
    }
  }
  for (OpenFile& file : files_)
    if (file.Client == client) return file;
  OpenFile& file = files_.emplace_back();
  file.Client = static_cast<UMockdevIoctlClient*>(g_object_ref(client));
  return file;
}

bool EmulatedUsbDevice::Handle(UMockdevIoctlClient* client) {
  std::lock_guard<std::mutex> lock(mutex_);
  const unsigned long request = umockdev_ioctl_client_get_request(client);
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  OpenFile& file = FileOf(client);

  // Reaping and discarding come before the unplugged check, so that a host can still collect its
  // transfers after the device has gone. Both reap requests answer at once; neither waits here.
  if (request == USBDEVFS_REAPURB || request == USBDEVFS_REAPURBNDELAY) {
    Reap(client, file);
    return true;
  }
  if (request == USBDEVFS_DISCARDURB) {
    Discard(client, file);
    return true;
  }
  if (unplugged_) {
    umockdev_ioctl_client_complete(client, -1, ENODEV);
    return true;
  }
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(arg, 0, sizeof(std::uint32_t), nullptr);
      if (caps == nullptr) {
        umockdev_ioctl_client_complete(client, -1, EFAULT);
        return true;
      }
      // With these flags libusb hands over a large transfer as one urb instead of splitting it.
      // REAP_AFTER_DISCONNECT matches the order of the checks above.
      const std::uint32_t value = USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_BULK_CONTINUATION |
                                  USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT |
                                  USBDEVFS_CAP_ZERO_PACKET;
      std::memcpy(caps->data, &value, sizeof value);
      umockdev_ioctl_data_unref(caps);
      umockdev_ioctl_client_complete(client, 0, 0);
      return true;
    }
    case USBDEVFS_CLAIMINTERFACE:
      if (driverBound_ || ClaimedElsewhere(file)) {
        umockdev_ioctl_client_complete(client, -1, EBUSY);
        return true;
      }
      file.Claimed = true;
      inHalted_ = false;
      umockdev_ioctl_client_complete(client, 0, 0);
      return true;
    case USBDEVFS_DISCONNECT_CLAIM:  // claiming with the kernel's driver detached first
      if (ClaimedElsewhere(file)) {
        umockdev_ioctl_client_complete(client, -1, EBUSY);
        return true;
      }
      // Stays true over a second detaching claim, when driverBound_ is already false; otherwise a
      // later CONNECT would not bind the driver again.
      driverDetached_ = driverDetached_ || driverBound_;
      driverBound_ = false;
      file.Claimed = true;
      inHalted_ = false;
      umockdev_ioctl_client_complete(client, 0, 0);
      return true;
    case USBDEVFS_RELEASEINTERFACE:
      file.Claimed = false;
      inHalted_ = false;
      umockdev_ioctl_client_complete(client, 0, 0);
      return true;
    case USBDEVFS_SETCONFIGURATION:
    case USBDEVFS_CLEAR_HALT:
      inHalted_ = false;
      umockdev_ioctl_client_complete(client, 0, 0);
      return true;
    case USBDEVFS_SETINTERFACE:
    case USBDEVFS_RESETEP:
    case USBDEVFS_RESET:
      umockdev_ioctl_client_complete(client, 0, 0);
      return true;
    case USBDEVFS_GETDRIVER:
      GetDriver(client);
      return true;
    case USBDEVFS_IOCTL:
      DriverIoctl(client);
      return true;
    case USBDEVFS_SUBMITURB:
      Submit(client, file);
      return true;
    default:
      // Kept so that a test can see which requests the emulation does not know.
      unanswered_.push_back(request);
      return false;
  }
}

// ENODATA is how usbfs says that no driver holds the interface. It also answers for any interface
// but 0, the only one in the descriptors.
void EmulatedUsbDevice::GetDriver(UMockdevIoctlClient* client) {
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  if (!driverBound_) {
    umockdev_ioctl_client_complete(client, -1, ENODATA);
    return;
  }
  if (arg->data_len < static_cast<int>(sizeof(usbdevfs_getdriver))) {
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  auto* request = reinterpret_cast<usbdevfs_getdriver*>(arg->data);
  if (request->interface != 0) {
    umockdev_ioctl_client_complete(client, -1, ENODATA);
    return;
  }
  std::snprintf(request->driver, sizeof request->driver, "%s", "ftdi_sio");
  umockdev_ioctl_client_complete(client, 0, 0);
}

void EmulatedUsbDevice::DriverIoctl(UMockdevIoctlClient* client) {
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  if (arg->data_len < static_cast<int>(sizeof(usbdevfs_ioctl))) {
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  const auto* request = reinterpret_cast<const usbdevfs_ioctl*>(arg->data);
  // With no driver bound, a DISCONNECT falls through to the last branch and gets ENODATA.
  if (request->ioctl_code == static_cast<int>(USBDEVFS_DISCONNECT) && driverBound_) {
    driverBound_ = false;
    driverDetached_ = true;
    umockdev_ioctl_client_complete(client, 0, 0);
  } else if (request->ioctl_code == static_cast<int>(USBDEVFS_CONNECT)) {
    // The program that detached the driver lets go: it binds again (a chip
    // no driver held stays free).
    driverBound_ = driverDetached_;
    driverDetached_ = false;
    umockdev_ioctl_client_complete(client, 0, 0);
  } else {
    umockdev_ioctl_client_complete(client, -1, ENODATA);
  }
}

// Success means only that the urb was accepted; the transfer's own outcome, a stall included, is
// in its status when it is reaped. Both references belong to this method until Finish or a pending
// queue takes them, so each early return must drop what it holds.
void EmulatedUsbDevice::Submit(UMockdevIoctlClient* client, OpenFile& file) {
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  UMockdevIoctlData* urbData = umockdev_ioctl_data_resolve(arg, 0, sizeof(usbdevfs_urb), nullptr);
  if (urbData == nullptr) {
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  usbdevfs_urb* urb = UrbOf(urbData);
  // A negative length counts as 0, as the cast would otherwise make it huge.
  const auto length = static_cast<std::size_t>(urb->buffer_length > 0 ? urb->buffer_length : 0);
  UMockdevIoctlData* buffer = umockdev_ioctl_data_resolve(urbData, offsetof(usbdevfs_urb, buffer), length, nullptr);
  if (buffer == nullptr) {
    umockdev_ioctl_data_unref(urbData);
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  auto* bytes = buffer->data;
  Urb pending{urbData, buffer, 0};
  if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
    if (length < SetupBytes) {
      umockdev_ioctl_data_unref(buffer);
      umockdev_ioctl_data_unref(urbData);
      umockdev_ioctl_client_complete(client, -1, EINVAL);
      return;
    }
    const auto answered = chip_.Control(bytes, bytes + SetupBytes, length - SetupBytes);
    // Counts the data stage alone: reading the 18-byte device descriptor into a 26-byte buffer
    // reports 18.
    pending.Filled = answered.value_or(0);
    Finish(file, pending, answered ? 0 : -EPIPE);
  } else if (urb->type == USBDEVFS_URB_TYPE_BULK && urb->endpoint == InEndpoint) {
    // Not filled here, because what the chip sends depends on the time at which the host reaps.
    file.PendingIn.push_back(pending);
  } else if (urb->type == USBDEVFS_URB_TYPE_BULK) {
    // Under HoldWrites(10, ...) a 64-byte write gets 10 bytes in and is queued with Filled at 10;
    // Reap offers the other 54 later.
    pending.Filled = chip_.BulkOut(bytes, length);
    if (pending.Filled == length)
      Finish(file, pending, 0);
    else
      file.PendingOut.push_back(pending);
  } else {
    umockdev_ioctl_data_unref(buffer);
    umockdev_ioctl_data_unref(urbData);
    umockdev_ioctl_client_complete(client, -1, EINVAL);
    return;
  }
  umockdev_ioctl_client_complete(client, 0, 0);
}

// Advances both queues, then hands back at most one finished transfer. OUT goes first, so that a
// reply the loader gives at once can fill an IN transfer in the same call.
void EmulatedUsbDevice::Reap(UMockdevIoctlClient* client, OpenFile& file) {
  const auto now = EmulatedFtdi::Clock::now();
  while (!unplugged_ && !file.PendingOut.empty()) {
    Urb& urb = file.PendingOut.front();
    const auto length = static_cast<std::size_t>(UrbOf(urb.Urb)->buffer_length);
    urb.Filled += chip_.BulkOut(urb.Buffer->data + urb.Filled, length - urb.Filled, now);
    // The head blocks those behind it, which keeps the bytes in order.
    if (urb.Filled < length) break;
    Finish(file, urb, 0);
    file.PendingOut.pop_front();
  }
  while (!unplugged_ && !file.PendingIn.empty()) {
    Urb& urb = file.PendingIn.front();
    const auto room = static_cast<std::size_t>(UrbOf(urb.Urb)->buffer_length);
    // A halted endpoint fails every transfer until the host clears the halt.
    if (!inHalted_ && !chip_.BulkIn(urb.Buffer->data, room, urb.Filled, now)) break;
    int status = inHalted_ ? -EPIPE : 0;
    // An injected EPIPE also halts the endpoint. With three IN transfers queued, the first takes
    // the injected error and the loop then fails the other two with -EPIPE without asking the
    // chip.
    if (urb.Filled > 0 && failNextIn_ != 0) {
      status = -failNextIn_;
      inHalted_ = failNextIn_ == EPIPE;
      failNextIn_ = 0;
    }
    Finish(file, urb, status);
    file.PendingIn.pop_front();
  }
  if (file.Done.empty()) {
    // EAGAIN tells the host to try again later; ENODEV comes only once the device is gone and Done
    // is empty.
    umockdev_ioctl_client_complete(client, -1, unplugged_ ? ENODEV : EAGAIN);
    return;
  }
  UMockdevIoctlData* urbData = file.Done.front();
  file.Done.pop_front();
  UMockdevIoctlData* place =
      umockdev_ioctl_data_resolve(umockdev_ioctl_client_get_arg(client), 0, sizeof(void*), nullptr);
  if (place == nullptr) {
    umockdev_ioctl_data_unref(urbData);
    umockdev_ioctl_client_complete(client, -1, EFAULT);
    return;
  }
  // Writes the urb's address in the client's memory, by which the host recognises its transfer, so
  // urbData must be held until after this.
  umockdev_ioctl_data_set_ptr(place, 0, urbData);
  umockdev_ioctl_data_unref(place);
  umockdev_ioctl_data_unref(urbData);
  umockdev_ioctl_client_complete(client, 0, 0);
}

// Finish takes a copy of the entry, so erasing it afterwards is fine; the loop must end there
// because erase invalidates the iterator.
bool EmulatedUsbDevice::Discarded(OpenFile& file, std::deque<Urb>& pending, unsigned long address) {
  for (auto it = pending.begin(); it != pending.end(); ++it) {
    if (it->Urb->client_addr != address) continue;
    Finish(file, *it, -ENOENT);
    pending.erase(it);
    return true;
  }
  return false;
}

void EmulatedUsbDevice::Discard(UMockdevIoctlClient* client, OpenFile& file) {
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(client);
  void* address = nullptr;
  if (arg->data_len >= static_cast<int>(sizeof address)) std::memcpy(&address, arg->data, sizeof address);
  // The argument is the urb's address itself, compared with client_addr. A discarded urb still has
  // to be reaped, with status -ENOENT; one that has already finished is in neither queue and gives
  // EINVAL.
  const auto key = reinterpret_cast<gulong>(address);
  if (Discarded(file, file.PendingIn, key) || Discarded(file, file.PendingOut, key))
    umockdev_ioctl_client_complete(client, 0, 0);
  else
    umockdev_ioctl_client_complete(client, -1, EINVAL);
}

}  // namespace vestrel::usbtest
