// The link to the FT2232 as the USB programmer uses it: what the driver needs
// of the chip's vendor library (device list, open channel A by serial number,
// read, write, time-outs, latency timer, bit mode, EEPROM user area).
//
// Implemented by TLibFtdiLink, through libftdi1 on real hardware and through
// the simulated libftdi1 (sim/ft2232) in tests, benchmarks and with
// QUELTA_SIMULATOR.
//
// Every call either does all it was asked or throws EFtdiError; a short read
// or write is an error, never a partial result.
//
// A transfer reads exactly the bytes its commands make the chip send: a read
// that asks for more than comes back waits until the chip's latency timer
// runs out, on every transfer.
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
    uint64_t Writes = 0;        // transfers that wrote
    uint64_t Reads = 0;         // transfers that read (round trips)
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
    // chip "QJX") and, when description is not empty, this description as
    // the device list shows it ("Dual RS232 A"): a channel described
    // otherwise is not opened, even with that serial number. A device
    // already open through this link is closed first.
    virtual void OpenBySerial(const std::string& serial, const std::string& description) = 0;
    void OpenBySerial(const std::string& serial) { OpenBySerial(serial, {}); }
    // Closes the device; does nothing when none is open. Never throws.
    virtual void Close() noexcept = 0;
    virtual bool IsOpen() const = 0;

    // Sends count bytes and receives the answerCount bytes they make the
    // chip send, read while the write goes out (the chip's small transmit
    // buffer would stop its engine otherwise). Throws when the write fails
    // or the answer is not complete within the read time-out.
    virtual void Transfer(const uint8_t* data, size_t count, uint8_t* answer, size_t answerCount) = 0;
    // Sends all bytes or throws.
    void Write(const uint8_t* data, size_t count) { Transfer(data, count, nullptr, 0); }
    // Receives exactly count bytes within the read time-out or throws.
    void Read(uint8_t* data, size_t count) { Transfer(nullptr, 0, data, count); }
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

// Creates the link the USB driver uses. The default gives a TLibFtdiLink on
// libftdi1; the simulator installs one on its simulated libftdi1 (see
// sim/ft2232/SimQueltaBoard.h).
using TFtdiLinkFactory = std::function<std::unique_ptr<TFtdiLink>()>;

// The factory every new USB programmer object takes its link from.
TFtdiLinkFactory& FtdiLinkFactory();
std::unique_ptr<TFtdiLink> CreateFtdiLink();
