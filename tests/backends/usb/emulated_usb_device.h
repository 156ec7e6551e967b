#pragma once
// The emulated chip on an emulated USB bus: a umockdev testbed with one
// usb_device (FTDI 0403:6001, product "USB TBP-572") whose device node
// answers the usbdevfs ioctls that libusb makes, from umockdev's worker
// thread, with an EmulatedFtdi and a loader behind it. Needs the process to
// run with libumockdev-preload (see usb_e2e_main.cpp).

#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "backends/sim/loader_model.h"
#include "backends/usb/emulated_ftdi.h"
#include "result/result.h"

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _UMockdevIoctlData UMockdevIoctlData;

namespace vestrel::usbtest {

// One emulated USB bus (a umockdev testbed) for several chips at once. The
// testbed names itself in the environment (UMOCKDEV_DIR), so programs started
// under the preload library meanwhile see the same bus.
class EmulatedUsbBus {
 public:
  EmulatedUsbBus();
  ~EmulatedUsbBus();
  EmulatedUsbBus(const EmulatedUsbBus&) = delete;
  EmulatedUsbBus& operator=(const EmulatedUsbBus&) = delete;
  UMockdevTestbed* Testbed() const { return testbed_; }

 private:
  UMockdevTestbed* testbed_ = nullptr;
};

class EmulatedUsbDevice {
 public:
  // The chip alone on a bus of its own, as device 1.
  EmulatedUsbDevice(sim::LoaderConfig loader, ChipStrings strings = {});
  // The chip plugged into `bus` as device `number` (1 to 127; one number per
  // chip on the bus). Destroying it unplugs it.
  EmulatedUsbDevice(EmulatedUsbBus& bus, int number, sim::LoaderConfig loader, ChipStrings strings = {});
  ~EmulatedUsbDevice();
  EmulatedUsbDevice(const EmulatedUsbDevice&) = delete;
  EmulatedUsbDevice& operator=(const EmulatedUsbDevice&) = delete;

  // Fails when the testbed could not be set up.
  Status Ready() const;

  // The loader and the chip, locked against the worker thread for `f`.
  template <typename F>
  auto Locked(F f) {
    std::lock_guard<std::mutex> lock(mutex_);
    return f(loader_, chip_);
  }

  // The cable is pulled: transfers in flight end with "no device", every
  // later request fails with ENODEV, and the device leaves the bus (with
  // the "remove" event that hot-plug watchers wait for).
  void Unplug();

  // The next bulk IN transfer that carries data ends with -error (EPROTO,
  // EPIPE, EOVERFLOW) instead of completing, its data still in it. After
  // EPIPE (a stall) the endpoint stays halted until the host clears it.
  void FailNextInTransfer(int error);

  // The kernel's serial driver (ftdi_sio) is bound to the chip's interface,
  // as on a machine where nothing unbinds it: claiming the interface fails
  // with EBUSY until a program detaches the driver (libusb does, FTDI's
  // library does not), and the driver comes back when that program lets go.
  void BindSerialDriver();

  // usbdevfs requests that nothing here answered (for diagnosis).
  std::vector<unsigned long> Unanswered();

 private:
  struct Urb {
    UMockdevIoctlData* Urb = nullptr;
    UMockdevIoctlData* Buffer = nullptr;
    std::size_t Filled = 0;
  };
  // One open file of the node (a umockdev client connection). As with
  // usbfs, a file reaps and discards only the URBs it submitted: a program
  // reading a chip's strings while another file of the same program works
  // on the chip never gets the other's transfers.
  struct OpenFile {
    UMockdevIoctlClient* Client = nullptr;  // one reference held
    std::deque<Urb> PendingIn;
    std::deque<Urb> PendingOut;  // writes the chip has not taken whole yet
    std::deque<UMockdevIoctlData*> Done;
    bool Claimed = false;  // holds the chip's one interface
  };

  EmulatedUsbDevice(std::unique_ptr<EmulatedUsbBus> own, sim::LoaderConfig loader, ChipStrings strings);
  static int OnIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
  bool Handle(UMockdevIoctlClient* client);
  // The client's file; the files closed since the last request are let go.
  OpenFile& FileOf(UMockdevIoctlClient* client);
  static void Release(OpenFile& file);
  // Another open file holds the interface: the kernel refuses a second
  // claim (EBUSY) until that file releases it or is closed.
  bool ClaimedElsewhere(const OpenFile& file) const;
  void Submit(UMockdevIoctlClient* client, OpenFile& file);
  void GetDriver(UMockdevIoctlClient* client);
  void DriverIoctl(UMockdevIoctlClient* client);
  void Reap(UMockdevIoctlClient* client, OpenFile& file);
  void Discard(UMockdevIoctlClient* client, OpenFile& file);
  static void Finish(OpenFile& file, Urb urb, int status);
  static bool Discarded(OpenFile& file, std::deque<Urb>& pending, unsigned long address);

  std::unique_ptr<EmulatedUsbBus> ownBus_;  // when alone on a bus
  UMockdevTestbed* testbed_ = nullptr;
  std::string sysPath_;
  std::string devNode_;
  std::mutex mutex_;
  sim::LoaderModel loader_;
  EmulatedFtdi chip_;
  UMockdevIoctlBase* handler_ = nullptr;
  std::string setupError_;
  std::list<OpenFile> files_;
  int failNextIn_ = 0;
  bool inHalted_ = false;  // the IN endpoint stalled: cleared by CLEAR_HALT
  std::vector<unsigned long> unanswered_;
  bool unplugged_ = false;
  bool driverBound_ = false;     // ftdi_sio holds the interface
  bool driverDetached_ = false;  // a program detached it and holds the chip
};

}  // namespace vestrel::usbtest
