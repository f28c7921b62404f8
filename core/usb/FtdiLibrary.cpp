#include "core/usb/FtdiLibrary.h"

#include <chrono>

namespace {

class TLibFtdi1 : public TFtdiLibrary {
public:
    ftdi_context* New() override { return ftdi_new(); }
    void Free(ftdi_context* ftdi) override { ftdi_free(ftdi); }
    const char* GetErrorString(ftdi_context* ftdi) override { return ftdi_get_error_string(ftdi); }
    int UsbFindAll(ftdi_context* ftdi, ftdi_device_list** devlist, int vendor, int product) override
    {
        return ftdi_usb_find_all(ftdi, devlist, vendor, product);
    }
    void ListFree(ftdi_device_list** devlist) override { ftdi_list_free(devlist); }
    int GetDeviceDescriptor(libusb_device* dev, libusb_device_descriptor* desc) override
    {
        return libusb_get_device_descriptor(dev, desc);
    }
    int UsbGetStrings2(ftdi_context* ftdi, libusb_device* dev, char* manufacturer, int mnfLen, char* description,
                       int descLen, char* serial, int serialLen) override
    {
        return ftdi_usb_get_strings2(ftdi, dev, manufacturer, mnfLen, description, descLen, serial, serialLen);
    }
    int SetInterface(ftdi_context* ftdi, ftdi_interface interface) override
    {
        return ftdi_set_interface(ftdi, interface);
    }
    int UsbOpenDev(ftdi_context* ftdi, libusb_device* dev) override { return ftdi_usb_open_dev(ftdi, dev); }
    int UsbClose(ftdi_context* ftdi) override { return ftdi_usb_close(ftdi); }
    int ReadData(ftdi_context* ftdi, unsigned char* buf, int size) override { return ftdi_read_data(ftdi, buf, size); }
    ftdi_transfer_control* WriteDataSubmit(ftdi_context* ftdi, unsigned char* buf, int size) override
    {
        return ftdi_write_data_submit(ftdi, buf, size);
    }
    int TransferDataDone(ftdi_transfer_control* tc) override { return ftdi_transfer_data_done(tc); }
    void TransferDataCancel(ftdi_transfer_control* tc, timeval* to) override { ftdi_transfer_data_cancel(tc, to); }
    int TcIoFlush(ftdi_context* ftdi) override { return ftdi_tcioflush(ftdi); }
    int SetLatencyTimer(ftdi_context* ftdi, unsigned char latency) override
    {
        return ftdi_set_latency_timer(ftdi, latency);
    }
    int SetBitmode(ftdi_context* ftdi, unsigned char bitmask, unsigned char mode) override
    {
        return ftdi_set_bitmode(ftdi, bitmask, mode);
    }
    int ReadEeprom(ftdi_context* ftdi) override { return ftdi_read_eeprom(ftdi); }
    int GetEepromBuf(ftdi_context* ftdi, unsigned char* buf, int size) override
    {
        return ftdi_get_eeprom_buf(ftdi, buf, size);
    }
    uint64_t NowMicroseconds() override
    {
        return uint64_t(std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count());
    }
};

} // namespace

std::shared_ptr<TFtdiLibrary> RealFtdiLibrary()
{
    static const std::shared_ptr<TFtdiLibrary> library = std::make_shared<TLibFtdi1>();
    return library;
}
