// The link to the FT2232 as the USB programmer uses it: what the driver needs
// of the chip's vendor library (device list, open channel A by serial number,
// read, write, time-outs, latency timer, bit mode, EEPROM user area).
//
// Two implementations: TLibFtdiLink talks to real hardware through libftdi1,
// the simulated FT2232 (sim/ft2232) stands in for it in tests, benchmarks and
// with QUELTA_SIMULATOR.
//
// Every call either does all it was asked or throws EFtdiError; a short read
// or write is an error, never a partial result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/base/ISPDefs.h"

// Why a link call failed.
enum class TFtStatus {
    Ok,
    LibraryFailed,     // the USB library itself could not be used
    DeviceNotFound,    // no device with that serial number
    DeviceInUse,       // the device is claimed by another program or driver
    AccessDenied,      // no permission to open the device (udev rule missing)
    NotOpen,           // the call needs an open device
    IoError,           // a transfer or control request failed (device unplugged ...)
    Timeout,           // a read or write did not complete within its time-out
    EepromReadFailed,  // the EEPROM (user area) could not be read
    InvalidParameter,
};

const char* FtStatusText(TFtStatus status);

class EFtdiError : public Exception {
public:
    EFtdiError(TFtStatus status, std::string message)
        : Exception(std::move(message)), Status(status) {}
    TFtStatus Status;
};

// One entry of the device list, one per channel of a multi-channel chip, as
// the vendor's library shows them: channel A of an FT2232 whose EEPROM
// serial number is "QJX" is listed as description "Dual RS232 A" and serial
// number "QJXA".
struct TFtDeviceEntry {
    std::string Description;
    std::string SerialNumber;
};

// Counters of what went over the link (for benchmarks and tests).
struct TFtLinkCounters {
    uint64_t Writes = 0;        // write calls
    uint64_t Reads = 0;         // read calls
    uint64_t BytesWritten = 0;
    uint64_t BytesRead = 0;
};

class TFtdiLink {
public:
    virtual ~TFtdiLink() = default;

    // Every FTDI channel present now. Throws EFtdiError(LibraryFailed) when
    // the library cannot enumerate.
    virtual std::vector<TFtDeviceEntry> ListDevices() = 0;

    // Opens the channel with this serial number ("QJXA" = channel A of the
    // chip "QJX"). A device already open through this link is closed first.
    virtual void OpenBySerial(const std::string& serial) = 0;
    // Closes the device; does nothing when none is open. Never throws.
    virtual void Close() noexcept = 0;
    virtual bool IsOpen() const = 0;

    // Sends all bytes or throws.
    virtual void Write(const uint8_t* data, size_t count) = 0;
    // Receives exactly count bytes within the read time-out or throws.
    virtual void Read(uint8_t* data, size_t count) = 0;
    // Drops the bytes waiting in both directions.
    virtual void Purge() = 0;

    virtual void SetTimeouts(unsigned readMs, unsigned writeMs) = 0;
    virtual void SetLatencyTimer(uint8_t ms) = 0;
    // mode 0 = reset to the default mode, 2 = MPSSE.
    virtual void SetBitMode(uint8_t mask, uint8_t mode) = 0;

    // The free user area of the chip's configuration EEPROM (64 bytes).
    virtual std::vector<uint8_t> ReadUserArea() = 0;

    const TFtLinkCounters& Counters() const { return FCounters; }
    void ResetCounters() { FCounters = {}; }

protected:
    TFtLinkCounters FCounters;
};

// Creates the link the USB driver uses. The default gives a TLibFtdiLink;
// the simulator installs its own (see sim/ft2232/SimFt2232.h).
using TFtdiLinkFactory = std::function<std::unique_ptr<TFtdiLink>()>;

// The factory every new USB programmer object takes its link from.
TFtdiLinkFactory& FtdiLinkFactory();
std::unique_ptr<TFtdiLink> CreateFtdiLink();
