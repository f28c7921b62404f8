#include "core/prog/ParallelPort.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

ParallelPortAccess* LPTDriver = nullptr;

namespace {

// Control register bits and the connector pins they drive.
constexpr uint8_t CtlStrobe = 0x01;   // pin 1, inverted by the port
constexpr uint8_t CtlAutoFd = 0x02;   // pin 14, inverted
constexpr uint8_t CtlInit = 0x04;     // pin 16
constexpr uint8_t CtlSelectIn = 0x08; // pin 17, inverted

// Status register bits of the input pins.
constexpr uint8_t StError = 0x08;  // pin 15
constexpr uint8_t StSelect = 0x10; // pin 13
constexpr uint8_t StPaper = 0x20;  // pin 12
constexpr uint8_t StAck = 0x40;    // pin 10
constexpr uint8_t StBusy = 0x80;   // pin 11, inverted by the port

const uint32_t LegacyBase[3] = {0x378, 0x278, 0x3BC};

bool Exists(const std::string& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

PpdevParallelPort::PpdevParallelPort() = default;

PpdevParallelPort::~PpdevParallelPort() { CloseDriver(); }

std::string PpdevParallelPort::DevicePath(int n) { return "/dev/parport" + std::to_string(n - 1); }

int PpdevParallelPort::PortCount()
{
    int count = 0;
    for (int n = 1; n <= 3; ++n)
        if (Exists(DevicePath(n)))
            count = n;
    return count;
}

bool PpdevParallelPort::OpenDriver(int)
{
    // The kernel's ppdev driver is always there when a port is; "opening the
    // driver" means that at least one port node exists.
    FOpen = PortCount() > 0;
    return FOpen;
}

void PpdevParallelPort::CloseDriver()
{
    ReleasePort();
    if (FFd >= 0) {
        ::close(FFd);
        FFd = -1;
    }
    FOpen = false;
    FSelected = 0;
}

void PpdevParallelPort::SelectPort(int n)
{
    if (FFd >= 0 && n != FSelected) {
        ReleasePort();
        ::close(FFd);
        FFd = -1;
    }
    FSelected = 0;
    if (!FOpen || n < 1 || n > 3)
        return;
    if (FFd < 0)
        FFd = ::open(DevicePath(n).c_str(), O_RDWR | O_CLOEXEC);
    if (FFd >= 0)
        FSelected = n;
}

uint32_t PpdevParallelPort::BaseAddress()
{
    if (FSelected < 1 || FSelected > 3)
        return 0;
    return LegacyBase[FSelected - 1];
}

bool PpdevParallelPort::AcquirePort()
{
    if (FFd < 0)
        return false;
    if (FClaimed)
        return true;
    if (::ioctl(FFd, PPEXCL) != 0) {
        // exclusive access refused: share the port, the transfers go ahead
    }
    if (::ioctl(FFd, PPCLAIM) != 0)
        return false;
    FClaimed = true;
    return true;
}

void PpdevParallelPort::ReleasePort()
{
    if (FFd >= 0 && FClaimed)
        ::ioctl(FFd, PPRELEASE);
    FClaimed = false;
}

bool PpdevParallelPort::GetPin(int pin)
{
    if (pin < 1 || pin > 17)
        return false;
    if (pin >= 2 && pin <= 9)
        return (FData >> (pin - 2)) & 1;
    switch (pin) {
    case 1:
        return (FControl & CtlStrobe) == 0;
    case 14:
        return (FControl & CtlAutoFd) == 0;
    case 16:
        return (FControl & CtlInit) != 0;
    case 17:
        return (FControl & CtlSelectIn) == 0;
    default:
        break;
    }
    if (!AcquirePort())
        return false;
    unsigned char status = 0;
    if (::ioctl(FFd, PPRSTATUS, &status) != 0)
        return false;
    switch (pin) {
    case 10:
        return (status & StAck) != 0;
    case 11:
        return (status & StBusy) == 0;
    case 12:
        return (status & StPaper) != 0;
    case 13:
        return (status & StSelect) != 0;
    case 15:
        return (status & StError) != 0;
    default:
        return false;
    }
}

void PpdevParallelPort::SetPin(int pin, bool level)
{
    if (pin < 1 || pin > 17)
        return;
    if (pin >= 2 && pin <= 9) {
        const uint8_t bit = static_cast<uint8_t>(1u << (pin - 2));
        FData = level ? (FData | bit) : (FData & ~bit);
        WriteData();
        return;
    }
    uint8_t bit = 0;
    bool inverted = false;
    switch (pin) {
    case 1:
        bit = CtlStrobe;
        inverted = true;
        break;
    case 14:
        bit = CtlAutoFd;
        inverted = true;
        break;
    case 16:
        bit = CtlInit;
        break;
    case 17:
        bit = CtlSelectIn;
        inverted = true;
        break;
    default:
        return; // an input pin
    }
    const bool set = inverted ? !level : level;
    FControl = set ? (FControl | bit) : (FControl & ~bit);
    WriteControl();
}

void PpdevParallelPort::WriteData()
{
    if (!AcquirePort())
        return;
    unsigned char v = FData;
    ::ioctl(FFd, PPWDATA, &v);
}

void PpdevParallelPort::WriteControl()
{
    if (!AcquirePort())
        return;
    unsigned char v = FControl;
    ::ioctl(FFd, PPWCONTROL, &v);
}

void CreateLPTDriver()
{
    if (!LPTDriver)
        LPTDriver = new PpdevParallelPort();
}

void FreeLPTDriver()
{
    delete LPTDriver;
    LPTDriver = nullptr;
}

void SetLPTDriver(std::unique_ptr<ParallelPortAccess> driver)
{
    delete LPTDriver;
    LPTDriver = driver.release();
}
