// libftdi1 on the simulated bus: the calls TLibFtdiLink makes, answered as
// libftdi1 1.5 answers them with a chip on the bus, in front of the
// simulated FT2232 (SimFt2232.h):
// - ftdi_read_data: bytes left from the last bulk read first; then bulk IN
//   transfers of readbuffer_chunksize (4096) bytes, each ending on a short
//   packet; the two status bytes of every packet are dropped; it returns
//   when it has the count asked for, or when a transfer brought nothing but
//   status bytes (which a chip with nothing to send does only when its
//   latency timer runs out); bytes beyond the count wait for the next call;
// - ftdi_write_data_submit: an asynchronous bulk OUT transfer in chunks of
//   writebuffer_chunksize (4096) bytes, each taken packet by packet and
//   bounded by usb_write_timeout; it moves (and its control's completed flag
//   is set) while the host waits in a read or in ftdi_transfer_data_done;
// - ftdi_tcioflush, the latency timer, the bit mode and the EEPROM (a 93C56
//   image with the user area after the strings) as control requests;
// - the device list, descriptors and strings of the plugged chips.
// Time passes on the bus's virtual clock only inside these calls (and when
// the driver sleeps on the same clock).
#pragma once

#include <memory>
#include <vector>

#include "core/usb/FtdiLibrary.h"
#include "sim/ft2232/SimFt2232.h"

class SimLibFtdi : public TFtdiLibrary {
public:
    SimLibFtdi(std::shared_ptr<SimFt2232Bus> bus, VirtualClock& clock);
    ~SimLibFtdi() override;

    ftdi_context* New() override;
    void Free(ftdi_context* ftdi) override;
    const char* GetErrorString(ftdi_context* ftdi) override;
    int UsbFindAll(ftdi_context* ftdi, ftdi_device_list** devlist, int vendor, int product) override;
    void ListFree(ftdi_device_list** devlist) override;
    int GetDeviceDescriptor(libusb_device* dev, libusb_device_descriptor* desc) override;
    int UsbGetStrings2(ftdi_context* ftdi, libusb_device* dev, char* manufacturer, int mnfLen, char* description,
                       int descLen, char* serial, int serialLen) override;
    int SetInterface(ftdi_context* ftdi, ftdi_interface interface) override;
    int UsbOpenDev(ftdi_context* ftdi, libusb_device* dev) override;
    int UsbClose(ftdi_context* ftdi) override;
    int ReadData(ftdi_context* ftdi, unsigned char* buf, int size) override;
    ftdi_transfer_control* WriteDataSubmit(ftdi_context* ftdi, unsigned char* buf, int size) override;
    int TransferDataDone(ftdi_transfer_control* tc) override;
    void TransferDataCancel(ftdi_transfer_control* tc, timeval* to) override;
    int TcIoFlush(ftdi_context* ftdi) override;
    int SetLatencyTimer(ftdi_context* ftdi, unsigned char latency) override;
    int SetBitmode(ftdi_context* ftdi, unsigned char bitmask, unsigned char mode) override;
    int ReadEeprom(ftdi_context* ftdi) override;
    int GetEepromBuf(ftdi_context* ftdi, unsigned char* buf, int size) override;
    uint64_t NowMicroseconds() override;

    // Calls of ftdi_read_data; of those the ones that returned fewer bytes
    // than asked for because a status-only packet ended them; and the bulk
    // reads that waited for the latency timer's status packet in vain: the
    // chip had nothing more to send (the read asked for more than the
    // transfer returns, or the answer was whole packets).
    uint64_t ReadCalls() const { return FReadCalls; }
    uint64_t ReadsEndedByStatusPacket() const { return FStatusEnded; }
    uint64_t LatencyWaits() const { return FLatencyWaits; }

private:
    struct Context;
    struct Transfer;

    Context* Ctx(ftdi_context* ftdi) const;
    int Error(Context* c, int code, const char* text);
    // The open channel's chip went from the bus (or was never open).
    bool Gone(Context* c) const;
    // One slot of the bus, and what it does to the open transfers and faults.
    void Step(Context* c);
    void AdvanceToBus(Context* c);
    void Control(Context* c, unsigned requests);

    std::shared_ptr<SimFt2232Bus> FBus;
    VirtualClock& FClock;
    std::vector<Transfer*> FTransfers;
    uint64_t FReadCalls = 0;
    uint64_t FStatusEnded = 0;
    uint64_t FLatencyWaits = 0;
};
