#include "core/usb/LibFtdiLink.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int FtdiVendor = 0x0403;

// Channels of the chip with this product id.
int ChannelCount(int productId)
{
    switch (productId) {
    case 0x6010: return 2; // FT2232C/D/H
    case 0x6011: return 4; // FT4232H
    default: return 1;
    }
}

// A channel's description as the vendor's library lists it: the product
// text, with the channel letter after a blank on a chip of several channels.
std::string ChannelDescription(const char* product, int channels, int channel)
{
    std::string text = product;
    if (channels > 1 && product[0]) {
        text += ' ';
        text += char('A' + channel);
    }
    return text;
}

struct DeviceList {
    TFtdiLibrary& Lib;
    ftdi_device_list* Head = nullptr;
    ~DeviceList() { if (Head) Lib.ListFree(&Head); }
};

} // namespace

const char* FtStatusText(TFtStatus status)
{
    switch (status) {
    case TFtStatus::Ok: return "ok";
    case TFtStatus::LibraryFailed: return "USB library failed";
    case TFtStatus::DeviceNotFound: return "device not found";
    case TFtStatus::DeviceInUse: return "device in use";
    case TFtStatus::AccessDenied: return "access denied";
    case TFtStatus::NotOpen: return "device not open";
    case TFtStatus::IoError: return "I/O error";
    case TFtStatus::Timeout: return "time-out";
    case TFtStatus::EepromReadFailed: return "EEPROM read failed";
    case TFtStatus::InvalidParameter: return "invalid parameter";
    }
    return "unknown";
}

TLibFtdiLink::TLibFtdiLink() : TLibFtdiLink(RealFtdiLibrary()) {}

TLibFtdiLink::TLibFtdiLink(std::shared_ptr<TFtdiLibrary> library) : FLib(std::move(library))
{
}

TLibFtdiLink::~TLibFtdiLink()
{
    Close();
    if (FContext)
        FLib->Free(FContext);
}

std::string TLibFtdiLink::ErrorText(ftdi_context* ctx) const
{
    const char* text = ctx ? FLib->GetErrorString(ctx) : nullptr;
    return text ? text : "";
}

void TLibFtdiLink::Fail(TFtStatus status, const std::string& what, int code)
{
    std::string text = what;
    if (code != 0)
        text += " (" + std::to_string(code) + (FContext ? ": " + ErrorText(FContext) : std::string()) + ")";
    throw EFtdiError(status, text);
}

int TLibFtdiLink::SplitChannelSerial(const std::string& serial, std::string& chipSerial)
{
    chipSerial.clear();
    if (serial.empty())
        return -1;
    const char last = serial.back();
    if (last < 'A' || last > 'D')
        return -1;
    chipSerial = serial.substr(0, serial.size() - 1);
    return last - 'A';
}

std::vector<TFtDeviceEntry> TLibFtdiLink::ListDevices()
{
    // A context of its own: the strings of every device are read through it,
    // whatever this link has open.
    ftdi_context* ctx = FLib->New();
    if (!ctx)
        throw EFtdiError(TFtStatus::LibraryFailed, "libftdi could not be initialised");
    struct Free {
        TFtdiLibrary& Lib;
        ftdi_context* Ctx;
        ~Free() { Lib.Free(Ctx); }
    } freeContext{*FLib, ctx};
    DeviceList list{*FLib};
    const int found = FLib->UsbFindAll(ctx, &list.Head, 0, 0);
    if (found < 0)
        throw EFtdiError(TFtStatus::LibraryFailed, "listing FTDI devices failed (" + std::to_string(found) + ": " +
                                                       ErrorText(ctx) + ")");
    std::vector<TFtDeviceEntry> result;
    for (ftdi_device_list* item = list.Head; item; item = item->next) {
        libusb_device_descriptor desc{};
        int channels = 1;
        if (FLib->GetDeviceDescriptor(item->dev, &desc) == 0)
            channels = ChannelCount(desc.idProduct);
        char product[128] = {}, serial[128] = {};
        // A device we may not open (no udev rule) shows up without strings,
        // as the vendor's library shows a device it cannot query.
        if (FLib->UsbGetStrings2(ctx, item->dev, nullptr, 0, product, sizeof product, serial, sizeof serial) < 0)
            product[0] = serial[0] = '\0';
        for (int c = 0; c < channels; ++c) {
            TFtDeviceEntry entry;
            entry.Description = ChannelDescription(product, channels, c);
            entry.SerialNumber = serial;
            if (channels > 1 && serial[0])
                entry.SerialNumber += char('A' + c);
            result.push_back(std::move(entry));
        }
    }
    return result;
}

void TLibFtdiLink::OpenBySerial(const std::string& serial, const std::string& description)
{
    Close();
    if (!FContext) {
        FContext = FLib->New();
        if (!FContext)
            throw EFtdiError(TFtStatus::LibraryFailed, "libftdi could not be initialised");
    }
    std::string chipSerial;
    const int channel = SplitChannelSerial(serial, chipSerial);
    if (channel < 0 || chipSerial.empty())
        throw EFtdiError(TFtStatus::DeviceNotFound, "no FTDI channel with serial number \"" + serial + "\"");

    DeviceList list{*FLib};
    const int found = FLib->UsbFindAll(FContext, &list.Head, 0, 0);
    if (found < 0)
        Fail(TFtStatus::LibraryFailed, "listing FTDI devices failed", found);
    libusb_device* match = nullptr;
    bool denied = false;
    for (ftdi_device_list* item = list.Head; item && !match; item = item->next) {
        libusb_device_descriptor desc{};
        if (FLib->GetDeviceDescriptor(item->dev, &desc) != 0 || ChannelCount(desc.idProduct) <= channel)
            continue;
        char product[128] = {}, serialText[128] = {};
        const int rc =
            FLib->UsbGetStrings2(FContext, item->dev, nullptr, 0, product, sizeof product, serialText, sizeof serialText);
        if (rc < 0) {
            denied = denied || rc == -4;
            continue;
        }
        if (chipSerial == serialText &&
            (description.empty() || description == ChannelDescription(product, ChannelCount(desc.idProduct), channel)))
            match = item->dev;
    }
    if (!match && denied)
        throw EFtdiError(TFtStatus::AccessDenied, "no permission to open the FTDI devices to find \"" + serial + "\"");
    if (!match)
        throw EFtdiError(TFtStatus::DeviceNotFound, "no FTDI channel with serial number \"" + serial + "\"" +
                                                        (description.empty() ? "" : " described \"" + description + "\""));

    int rc = FLib->SetInterface(FContext, static_cast<ftdi_interface>(INTERFACE_A + channel));
    if (rc < 0)
        Fail(TFtStatus::InvalidParameter, "selecting channel " + std::string(1, char('A' + channel)) + " failed", rc);
    rc = FLib->UsbOpenDev(FContext, match);
    if (rc < 0) {
        switch (rc) {
        case -5: Fail(TFtStatus::DeviceInUse, "device \"" + serial + "\" is in use by another program", rc);
        case -4: Fail(TFtStatus::AccessDenied, "no permission to open device \"" + serial + "\"", rc);
        default: Fail(TFtStatus::IoError, "opening device \"" + serial + "\" failed", rc);
        }
    }
    FOpen = true;
    FContext->usb_read_timeout = static_cast<int>(FReadTimeoutMs);
    FContext->usb_write_timeout = static_cast<int>(FWriteTimeoutMs);
}

void TLibFtdiLink::Close() noexcept
{
    if (FOpen && FContext)
        FLib->UsbClose(FContext);
    FOpen = false;
}

void TLibFtdiLink::RequireOpen(const char* what) const
{
    if (!FOpen)
        throw EFtdiError(TFtStatus::NotOpen, std::string(what) + ": no FTDI device is open");
}

void TLibFtdiLink::FinishWrite(ftdi_transfer_control* tc, size_t count, uint64_t startUs)
{
    const int written = FLib->TransferDataDone(tc);
    if (written >= 0 && static_cast<size_t>(written) == count) {
        FCounters.BytesWritten += count;
        return;
    }
    if (FLib->NowMicroseconds() - startUs >= uint64_t(FWriteTimeoutMs) * 1000)
        throw EFtdiError(TFtStatus::Timeout, "writing " + std::to_string(count) + " bytes to the programmer timed out");
    if (written < 0)
        Fail(TFtStatus::IoError, "writing to the programmer failed", written);
    throw EFtdiError(TFtStatus::IoError, "short write: " + std::to_string(written) + " of " + std::to_string(count) +
                                             " bytes sent");
}

void TLibFtdiLink::Transfer(const uint8_t* data, size_t count, uint8_t* answer, size_t answerCount)
{
    RequireOpen(count ? "write" : "read");
    if (count == 0 && answerCount == 0)
        return;
    const uint64_t start = FLib->NowMicroseconds();
    std::vector<uint8_t> copy(data, data + count);
    ftdi_transfer_control* tc = nullptr;
    if (count) {
        FCounters.Writes++;
        tc = FLib->WriteDataSubmit(FContext, copy.data(), static_cast<int>(count));
        if (!tc)
            Fail(TFtStatus::IoError, "writing to the programmer failed", 0);
    }
    auto cancel = [&] {
        if (tc) {
            timeval tv{1, 0};
            FLib->TransferDataCancel(tc, &tv);
            tc = nullptr;
        }
    };
    if (answerCount) {
        FCounters.Reads++;
        // Exactly what is still to come: libftdi1's read returns on the full
        // count, or when a packet of status bytes only shows that the chip
        // had nothing more to send when its latency timer ran out.
        const uint64_t deadline = start + uint64_t(FReadTimeoutMs) * 1000;
        size_t received = 0;
        while (received < answerCount) {
            const int got = FLib->ReadData(FContext, answer + received, static_cast<int>(answerCount - received));
            if (got < 0) {
                cancel();
                Fail(TFtStatus::IoError, "reading from the programmer failed", got);
            }
            received += static_cast<size_t>(got);
            if (received < answerCount && FLib->NowMicroseconds() > deadline) {
                cancel();
                throw EFtdiError(TFtStatus::Timeout, "short read: " + std::to_string(received) + " of " +
                                                         std::to_string(answerCount) + " bytes received");
            }
        }
        FCounters.BytesRead += answerCount;
    }
    if (tc)
        FinishWrite(tc, count, start);
}

void TLibFtdiLink::Purge()
{
    RequireOpen("purge");
    const int rc = FLib->TcIoFlush(FContext);
    if (rc < 0)
        Fail(TFtStatus::IoError, "purging the programmer's buffers failed", rc);
}

void TLibFtdiLink::SetTimeouts(unsigned readMs, unsigned writeMs)
{
    FReadTimeoutMs = readMs;
    FWriteTimeoutMs = writeMs;
    if (FContext) {
        FContext->usb_read_timeout = static_cast<int>(readMs);
        FContext->usb_write_timeout = static_cast<int>(writeMs);
    }
}

void TLibFtdiLink::SetLatencyTimer(uint8_t ms)
{
    RequireOpen("latency timer");
    if (ms == 0)
        throw EFtdiError(TFtStatus::InvalidParameter, "a latency timer of 0 ms is not allowed");
    const int rc = FLib->SetLatencyTimer(FContext, ms);
    if (rc < 0)
        Fail(TFtStatus::IoError, "setting the latency timer failed", rc);
}

void TLibFtdiLink::SetBitMode(uint8_t mask, uint8_t mode)
{
    RequireOpen("bit mode");
    const int rc = FLib->SetBitmode(FContext, mask, mode);
    if (rc < 0)
        Fail(TFtStatus::IoError, "setting the bit mode failed", rc);
}

std::vector<uint8_t> TLibFtdiLink::UserAreaOf(const std::vector<uint8_t>& eeprom)
{
    size_t size = eeprom.size();
    // A 93C46 answers 128 bytes twice over.
    if (size >= 256 && std::equal(eeprom.begin(), eeprom.begin() + 128, eeprom.begin() + 128))
        size = 128;
    if (size < 0x16)
        return {};
    size_t end = 0x16; // first byte after the fixed header of the FT2232's EEPROM
    for (size_t pointer = 0x0E; pointer <= 0x12; pointer += 2) {
        const size_t offset = eeprom[pointer] & (size - 1);
        const size_t length = eeprom[pointer + 1];
        if (offset && length)
            end = std::max(end, offset + length);
    }
    std::vector<uint8_t> area;
    for (size_t i = end; i + 2 < size && area.size() < 64; ++i)
        area.push_back(eeprom[i]);
    return area;
}

std::vector<uint8_t> TLibFtdiLink::ReadUserArea()
{
    RequireOpen("user area");
    int rc = FLib->ReadEeprom(FContext);
    if (rc < 0)
        Fail(TFtStatus::EepromReadFailed, "reading the programmer's EEPROM failed", rc);
    std::vector<uint8_t> raw(256); // the largest EEPROM an FT2232 takes (93C56)
    rc = FLib->GetEepromBuf(FContext, raw.data(), static_cast<int>(raw.size()));
    if (rc < 0)
        Fail(TFtStatus::EepromReadFailed, "reading the programmer's EEPROM failed", rc);
    return UserAreaOf(raw);
}

TFtdiLinkFactory& FtdiLinkFactory()
{
    static TFtdiLinkFactory factory = [] { return std::unique_ptr<TFtdiLink>(new TLibFtdiLink()); };
    return factory;
}

std::unique_ptr<TFtdiLink> CreateFtdiLink()
{
    return FtdiLinkFactory()();
}
