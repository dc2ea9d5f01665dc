// The "serial" transport: the caller on a serial device, the way a BBS
// with a modem hands a call to a door. The setting is serial:/dev/ttyS0 (a
// bare name such as ttyUSB0 is taken under /dev).
//
// The device is opened without becoming the controlling terminal and set
// raw: no echo, no line discipline, no flow control by characters, eight
// data bits, no parity, one stop bit, and carrier watched (CLOCAL off).
// The speed is left as the device has it, since the door never sets one,
// and DTR is never dropped by the door: every setting is put back as found
// when the port is released, so the BBS's call goes on after the door.
//
// The carrier is the modem's carrier detect line. A device without modem
// lines (a pseudo-terminal) has the carrier while it is open: its other
// side closing (a hang-up, POLLHUP, EIO) turns it off.
#pragma once

#include <termios.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/fossil_transport.h"
#include "platform/linux/transport_makers.h"

namespace platform {

// The device a serial: setting names; false when it names none.
bool ParseSerialDevice(std::string_view text, std::string& device);

// The line settings of a raw link made from the device's own.
termios RawLineSettings(const termios& found);

// A link over a serial device.
class SerialTransport : public FossilTransport {
 public:
  explicit SerialTransport(std::string_view setting);
  ~SerialTransport() override { Close(); }

  bool Open() override;
  void Close() override;
  const char* Description() const override { return "morven Linux FOSSIL, serial transport"; }
  int InputDescriptor() const override { return fd_; }
  int OutputDescriptor() const override { return fd_; }
  long Receive(uint8_t* buffer, size_t size) override;
  long Send(const uint8_t* data, size_t size) override;
  bool LineCarrier() override;
  bool WaitUntilSent() override { return DrainOutput(); }

  // True when the device reports its modem lines (a real serial port).
  bool HasModemLines() const { return modemLines_; }

 private:
  // Waits, within a bound, until the device has sent what it holds; false
  // when the bound ran out first.
  bool DrainOutput();

  std::string setting_;
  std::string device_;
  bool valid_ = false;
  int fd_ = -1;
  bool modemLines_ = false;
  termios found_{};  // the device's settings as found, put back at Close
};

}  // namespace platform
