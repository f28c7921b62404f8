#include "sim/ft2232/SimLibFtdi.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "sim/avr/VirtualClock.h"

namespace {

// libusb's and libftdi1's codes as the calls return them.
constexpr int UsbErrorNoDevice = -4;   // LIBUSB_ERROR_NO_DEVICE
constexpr int UsbErrorTimeout = -7;    // LIBUSB_ERROR_TIMEOUT
constexpr int FtdiDeviceUnavailable = -666;

void AdvanceTo(VirtualClock& clock, uint64_t ns)
{
    if (ns > clock.NowNs())
        clock.Advance(ns - clock.NowNs());
}

SimFt2232Chip* ChipOf(libusb_device* dev)
{
    return reinterpret_cast<SimFt2232Chip*>(dev);
}

void CopyString(char* to, int length, const std::string& text)
{
    if (!to || length <= 0)
        return;
    const size_t n = std::min(text.size(), size_t(length - 1));
    std::memcpy(to, text.data(), n);
    to[n] = '\0';
}

} // namespace

struct SimLibFtdi::Context : ftdi_context {
    Context() : ftdi_context{} {}
    std::shared_ptr<SimFt2232Chip> Chip;
    int ChannelIndex = 0;
    SimMpsseChannel* Channel = nullptr;
    std::vector<uint8_t> ReadBuffer;  // bytes of the last bulk read not yet returned
    size_t ReadOffset = 0;
    std::vector<uint8_t> Eeprom;      // after ftdi_read_eeprom
    std::string ErrorText;
};

struct SimLibFtdi::Transfer : ftdi_transfer_control {
    Transfer() : ftdi_transfer_control{} {}
    uint64_t Id = 0;
    bool Failed = false;
};

SimLibFtdi::SimLibFtdi(std::shared_ptr<SimFt2232Bus> bus, VirtualClock& clock) : FBus(std::move(bus)), FClock(clock) {}

SimLibFtdi::~SimLibFtdi()
{
    for (Transfer* t : FTransfers)
        delete t;
}

SimLibFtdi::Context* SimLibFtdi::Ctx(ftdi_context* ftdi) const
{
    return static_cast<Context*>(ftdi);
}

int SimLibFtdi::Error(Context* c, int code, const char* text)
{
    if (c) {
        c->ErrorText = text;
        c->error_str = c->ErrorText.c_str();
    }
    return code;
}

bool SimLibFtdi::Gone(Context* c) const
{
    return !c || !c->Chip || !c->Chip->Plugged;
}

ftdi_context* SimLibFtdi::New()
{
    auto* c = new Context;
    c->usb_read_timeout = 5000;
    c->usb_write_timeout = 5000;
    c->type = TYPE_BM;
    c->baudrate = -1;
    c->readbuffer_chunksize = 4096;
    c->writebuffer_chunksize = 4096;
    c->max_packet_size = 0;
    c->interface = 0;
    c->index = INTERFACE_A;
    return c;
}

void SimLibFtdi::Free(ftdi_context* ftdi)
{
    if (!ftdi)
        return;
    UsbClose(ftdi);
    delete Ctx(ftdi);
}

const char* SimLibFtdi::GetErrorString(ftdi_context* ftdi)
{
    return ftdi ? ftdi->error_str : "";
}

int SimLibFtdi::UsbFindAll(ftdi_context* ftdi, ftdi_device_list** devlist, int, int)
{
    Context* c = Ctx(ftdi);
    *devlist = nullptr;
    if (FBus->ListFails)
        return Error(c, -3, "libusb_get_device_list() failed");
    ftdi_device_list** tail = devlist;
    int count = 0;
    for (const auto& chip : FBus->Chips) {
        if (!chip->Plugged)
            continue;
        auto* item = new ftdi_device_list{};
        item->dev = reinterpret_cast<libusb_device*>(chip.get());
        *tail = item;
        tail = &item->next;
        ++count;
    }
    return count;
}

void SimLibFtdi::ListFree(ftdi_device_list** devlist)
{
    for (ftdi_device_list* item = *devlist; item;) {
        ftdi_device_list* next = item->next;
        delete item;
        item = next;
    }
    *devlist = nullptr;
}

int SimLibFtdi::GetDeviceDescriptor(libusb_device* dev, libusb_device_descriptor* desc)
{
    const SimFt2232Chip* chip = ChipOf(dev);
    *desc = {};
    desc->bLength = 18;
    desc->bDescriptorType = 1;
    desc->bcdUSB = chip->Config().HighSpeed ? 0x0200 : 0x0110;
    desc->bMaxPacketSize0 = 8;
    desc->idVendor = 0x0403;
    desc->idProduct = 0x6010;
    desc->bcdDevice = chip->Config().BcdDevice;
    desc->iManufacturer = 1;
    desc->iProduct = 2;
    desc->iSerialNumber = 3;
    desc->bNumConfigurations = 1;
    return 0;
}

int SimLibFtdi::UsbGetStrings2(ftdi_context* ftdi, libusb_device* dev, char* manufacturer, int mnfLen,
                               char* description, int descLen, char* serial, int serialLen)
{
    SimFt2232Chip* chip = ChipOf(dev);
    if (!chip->Plugged)
        return Error(Ctx(ftdi), -4, "libusb_open() failed");
    // Opening the device and reading three string descriptors.
    FClock.Advance(3 * chip->Config().ControlRequestNs);
    CopyString(manufacturer, mnfLen, "FTDI");
    CopyString(description, descLen, chip->Product());
    CopyString(serial, serialLen, chip->Serial());
    return 0;
}

int SimLibFtdi::SetInterface(ftdi_context* ftdi, ftdi_interface interface)
{
    Context* c = Ctx(ftdi);
    if (c->Chip)
        return Error(c, -3, "Interface can not be changed on an already open device");
    switch (interface) {
    case INTERFACE_ANY:
    case INTERFACE_A: c->ChannelIndex = 0; break;
    case INTERFACE_B: c->ChannelIndex = 1; break;
    default: return Error(c, -1, "Unknown interface");
    }
    c->interface = c->ChannelIndex;
    c->index = c->ChannelIndex == 0 ? INTERFACE_A : INTERFACE_B;
    c->in_ep = c->ChannelIndex == 0 ? 0x02 : 0x04;
    c->out_ep = c->ChannelIndex == 0 ? 0x81 : 0x83;
    return 0;
}

int SimLibFtdi::UsbOpenDev(ftdi_context* ftdi, libusb_device* dev)
{
    Context* c = Ctx(ftdi);
    std::shared_ptr<SimFt2232Chip> chip;
    for (const auto& candidate : FBus->Chips)
        if (candidate.get() == ChipOf(dev))
            chip = candidate;
    if (!chip || !chip->Plugged)
        return Error(c, -4, "libusb_open() failed");
    if (chip->Faults.InUse || chip->ChannelOpen[c->ChannelIndex])
        return Error(c, -5, "unable to claim usb device. Make sure the default FTDI driver is not in use");
    c->Chip = chip;
    c->Channel = &chip->Channel(c->ChannelIndex);
    chip->ChannelOpen[c->ChannelIndex] = true;
    ++chip->Opens;
    chip->ReadsSinceOpen = 0;
    c->usb_dev = reinterpret_cast<libusb_device_handle*>(chip.get());
    c->type = chip->Config().HighSpeed ? TYPE_2232H : TYPE_2232C;
    c->max_packet_size = int(chip->Config().PacketSize);
    c->ReadBuffer.clear();
    c->ReadOffset = 0;
    // libusb_open, claiming the interface, the reset and the baud rate.
    Control(c, 3);
    return 0;
}

int SimLibFtdi::UsbClose(ftdi_context* ftdi)
{
    Context* c = Ctx(ftdi);
    if (!c->Chip)
        return 0;
    for (auto it = FTransfers.begin(); it != FTransfers.end();) {
        if ((*it)->ftdi == ftdi) {
            c->Channel->CancelOut((*it)->Id);
            delete *it;
            it = FTransfers.erase(it);
        } else {
            ++it;
        }
    }
    if (c->Channel->InPosted())
        c->Channel->TakeIn();
    c->Chip->ChannelOpen[c->ChannelIndex] = false;
    c->Chip.reset();
    c->Channel = nullptr;
    c->usb_dev = nullptr;
    c->ReadBuffer.clear();
    c->ReadOffset = 0;
    return 0;
}

void SimLibFtdi::Control(Context* c, unsigned requests)
{
    if (c->Channel)
        c->Channel->CatchUp();
    FClock.Advance(requests * (c->Chip ? c->Chip->Config().ControlRequestNs : 1'000'000));
    if (c->Channel) {
        c->Channel->CatchUp();
        c->Channel->Settle();
    }
}

void SimLibFtdi::Step(Context* c)
{
    SimMpsseChannel& ch = *c->Channel;
    const uint64_t before = ch.BytesTaken();
    ch.Step();
    SimFt2232Chip& chip = *c->Chip;
    chip.BytesWritten += ch.BytesTaken() - before;
    if (chip.Faults.UnplugAfterBytes >= 0 && chip.BytesWritten >= uint64_t(chip.Faults.UnplugAfterBytes))
        chip.Plugged = false;
    for (Transfer* t : FTransfers) {
        if (t->ftdi != c || t->completed)
            continue;
        size_t taken = 0;
        if (!chip.Plugged) {
            ch.CancelOut(t->Id);
            t->Failed = true;
        }
        if (ch.OutFinished(t->Id, &taken)) {
            t->completed = 1;
            t->Failed = t->Failed || taken != size_t(t->size);
        }
        t->offset = int(taken);
    }
}

void SimLibFtdi::AdvanceToBus(Context* c)
{
    AdvanceTo(FClock, c->Channel->NextSlotNs());
    c->Channel->Settle();
}

int SimLibFtdi::ReadData(ftdi_context* ftdi, unsigned char* buf, int size)
{
    Context* c = Ctx(ftdi);
    if (!c->Chip)
        return Error(c, FtdiDeviceUnavailable, "USB device unavailable");
    ++FReadCalls;
    int offset = 0;
    const size_t left = c->ReadBuffer.size() - c->ReadOffset;
    if (size_t(size) <= left) {
        std::memcpy(buf, c->ReadBuffer.data() + c->ReadOffset, size_t(size));
        c->ReadOffset += size_t(size);
        return size;
    }
    if (left) {
        std::memcpy(buf, c->ReadBuffer.data() + c->ReadOffset, left);
        offset = int(left);
    }
    c->ReadBuffer.clear();
    c->ReadOffset = 0;
    SimMpsseChannel& ch = *c->Channel;
    const uint64_t called = FClock.NowNs();
    while (offset < size) {
        if (Gone(c))
            return Error(c, UsbErrorNoDevice, "usb bulk read failed");
        ch.CatchUp();
        ch.PostIn(size_t(c->readbuffer_chunksize));
        const uint64_t deadline = ch.NextSlotNs() + uint64_t(c->usb_read_timeout) * 1'000'000;
        while (!ch.InFinished()) {
            if (Gone(c)) {
                ch.TakeIn();
                AdvanceToBus(c);
                return Error(c, UsbErrorNoDevice, "usb bulk read failed");
            }
            if (ch.NextSlotNs() >= deadline) {
                ch.TakeIn();
                AdvanceTo(FClock, deadline);
                return Error(c, UsbErrorTimeout, "usb bulk read failed");
            }
            Step(c);
        }
        AdvanceToBus(c);
        std::vector<size_t> packets;
        const std::vector<uint8_t> raw = ch.TakeIn(&packets);
        // A status packet that ends a transfer while the chip has nothing
        // more to send came from the latency timer the host waited for:
        // after data in whole packets, or after more than the first frame.
        if (!packets.empty() && packets.back() == 2 && ch.Idle() &&
            (raw.size() > 2 || FClock.NowNs() > called + c->Chip->Config().FrameNs))
            ++FLatencyWaits;
        if (raw.size() <= 2) {
            ++FStatusEnded;
            return offset; // nothing but the status bytes
        }
        // Drop the two status bytes of every packet.
        std::vector<uint8_t> data;
        size_t at = 0;
        for (size_t n : packets) {
            if (n > 2) {
                size_t keep = n - 2;
                if (++c->Chip->ReadsSinceOpen == c->Chip->Faults.ShortReadAt)
                    --keep; // the fault: the packet's last byte is lost
                data.insert(data.end(), raw.begin() + std::ptrdiff_t(at + 2), raw.begin() + std::ptrdiff_t(at + 2 + keep));
            }
            at += n;
        }
        const size_t wanted = size_t(size - offset);
        const size_t n = std::min(wanted, data.size());
        if (n)
            std::memcpy(buf + offset, data.data(), n);
        offset += int(n);
        if (n < data.size()) {
            c->ReadBuffer.assign(data.begin() + std::ptrdiff_t(n), data.end());
            c->ReadOffset = 0;
        }
    }
    return offset;
}

ftdi_transfer_control* SimLibFtdi::WriteDataSubmit(ftdi_context* ftdi, unsigned char* buf, int size)
{
    Context* c = Ctx(ftdi);
    if (Gone(c) || size < 0)
        return nullptr;
    c->Channel->CatchUp();
    auto* t = new Transfer;
    t->buf = buf;
    t->size = size;
    t->ftdi = ftdi;
    t->Id = c->Channel->SubmitOut(buf, size_t(size), size_t(c->writebuffer_chunksize),
                                  uint64_t(c->usb_write_timeout) * 1'000'000);
    t->completed = size == 0;
    FTransfers.push_back(t);
    return t;
}

int SimLibFtdi::TransferDataDone(ftdi_transfer_control* tc)
{
    auto* t = static_cast<Transfer*>(tc);
    Context* c = Ctx(t->ftdi);
    bool stepped = false;
    while (!t->completed && c->Chip) {
        Step(c);
        stepped = true;
    }
    if (stepped)
        AdvanceToBus(c);
    else if (c->Channel)
        c->Channel->Settle();
    const int result = t->Failed || !t->completed ? -1 : t->offset;
    std::erase(FTransfers, t);
    delete t;
    return result;
}

void SimLibFtdi::TransferDataCancel(ftdi_transfer_control* tc, timeval*)
{
    auto* t = static_cast<Transfer*>(tc);
    Context* c = Ctx(t->ftdi);
    if (c->Channel)
        c->Channel->CancelOut(t->Id);
    std::erase(FTransfers, t);
    delete t;
}

int SimLibFtdi::TcIoFlush(ftdi_context* ftdi)
{
    Context* c = Ctx(ftdi);
    if (Gone(c))
        return Error(c, -2, "USB device unavailable");
    Control(c, 2);
    c->Channel->Purge();
    c->ReadBuffer.clear();
    c->ReadOffset = 0;
    return 0;
}

int SimLibFtdi::SetLatencyTimer(ftdi_context* ftdi, unsigned char latency)
{
    Context* c = Ctx(ftdi);
    if (latency < 1)
        return Error(c, -1, "latency out of range. Only valid for 1-255");
    if (Gone(c))
        return Error(c, -3, "USB device unavailable");
    Control(c, 1);
    c->Channel->SetLatencyTimer(latency);
    return 0;
}

int SimLibFtdi::SetBitmode(ftdi_context* ftdi, unsigned char bitmask, unsigned char mode)
{
    Context* c = Ctx(ftdi);
    if (Gone(c))
        return Error(c, -2, "USB device unavailable");
    Control(c, 1);
    c->Channel->SetBitMode(bitmask, mode);
    return 0;
}

int SimLibFtdi::ReadEeprom(ftdi_context* ftdi)
{
    Context* c = Ctx(ftdi);
    if (Gone(c))
        return Error(c, -2, "USB device unavailable");
    // One control request per 16-bit word.
    Control(c, 128);
    if (c->Chip->Faults.UserAreaReadFails)
        return Error(c, -1, "Reading eeprom failed");
    c->Eeprom = c->Chip->EepromImage();
    return 0;
}

int SimLibFtdi::GetEepromBuf(ftdi_context* ftdi, unsigned char* buf, int size)
{
    Context* c = Ctx(ftdi);
    if (!buf || c->Eeprom.empty())
        return Error(c, -1, "No appropriate EEPROM buffer or size");
    std::memcpy(buf, c->Eeprom.data(), std::min(size_t(std::max(size, 0)), c->Eeprom.size()));
    return 0;
}

uint64_t SimLibFtdi::NowMicroseconds()
{
    return FClock.NowNs() / 1000;
}
