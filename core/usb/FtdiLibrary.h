// The libftdi1 calls that TLibFtdiLink makes, one virtual operation per
// call, with libftdi1's own arguments, results and structures.
//
// The real side (RealFtdiLibrary) forwards every call to libftdi1 unchanged.
// The simulator (sim/ft2232/SimLibFtdi.h) answers the same calls as libftdi1
// does with a chip on the bus, so that the link code that drives a real
// programmer is the code that tests, benchmarks and QUELTA_SIMULATOR run.
#pragma once

#include <libusb.h>
#include <ftdi.h>

#include <cstdint>
#include <memory>

class TFtdiLibrary {
public:
    virtual ~TFtdiLibrary() = default;

    virtual ftdi_context* New() = 0;
    virtual void Free(ftdi_context* ftdi) = 0;
    virtual const char* GetErrorString(ftdi_context* ftdi) = 0;

    virtual int UsbFindAll(ftdi_context* ftdi, ftdi_device_list** devlist, int vendor, int product) = 0;
    virtual void ListFree(ftdi_device_list** devlist) = 0;
    // libusb_get_device_descriptor of a listed device.
    virtual int GetDeviceDescriptor(libusb_device* dev, libusb_device_descriptor* desc) = 0;
    virtual int UsbGetStrings2(ftdi_context* ftdi, libusb_device* dev, char* manufacturer, int mnfLen,
                               char* description, int descLen, char* serial, int serialLen) = 0;

    virtual int SetInterface(ftdi_context* ftdi, ftdi_interface interface) = 0;
    virtual int UsbOpenDev(ftdi_context* ftdi, libusb_device* dev) = 0;
    virtual int UsbClose(ftdi_context* ftdi) = 0;

    virtual int ReadData(ftdi_context* ftdi, unsigned char* buf, int size) = 0;
    virtual ftdi_transfer_control* WriteDataSubmit(ftdi_context* ftdi, unsigned char* buf, int size) = 0;
    virtual int TransferDataDone(ftdi_transfer_control* tc) = 0;
    virtual void TransferDataCancel(ftdi_transfer_control* tc, timeval* to) = 0;
    virtual int TcIoFlush(ftdi_context* ftdi) = 0;

    virtual int SetLatencyTimer(ftdi_context* ftdi, unsigned char latency) = 0;
    virtual int SetBitmode(ftdi_context* ftdi, unsigned char bitmask, unsigned char mode) = 0;
    virtual int ReadEeprom(ftdi_context* ftdi) = 0;
    virtual int GetEepromBuf(ftdi_context* ftdi, unsigned char* buf, int size) = 0;

    // The time the link counts its time-outs on, in microseconds: the
    // steady clock with real hardware, the bus's clock in the simulator.
    virtual uint64_t NowMicroseconds() = 0;
};

// libftdi1 itself (one for the program).
std::shared_ptr<TFtdiLibrary> RealFtdiLibrary();
