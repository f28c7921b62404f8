// The FT2232 link through libftdi1 and libusb: on real hardware with the
// real library, and in tests, benchmarks and QUELTA_SIMULATOR runs with the
// simulated one (sim/ft2232/SimLibFtdi.h).
#pragma once

#include <memory>

#include "core/usb/FtdiLibrary.h"
#include "core/usb/FtdiLink.h"

class TLibFtdiLink : public TFtdiLink {
public:
    // On libftdi1 itself.
    TLibFtdiLink();
    explicit TLibFtdiLink(std::shared_ptr<TFtdiLibrary> library);
    ~TLibFtdiLink() override;
    TLibFtdiLink(const TLibFtdiLink&) = delete;
    TLibFtdiLink& operator=(const TLibFtdiLink&) = delete;

    std::vector<TFtDeviceEntry> ListDevices() override;
    using TFtdiLink::OpenBySerial;
    void OpenBySerial(const std::string& serial, const std::string& description) override;
    void Close() noexcept override;
    bool IsOpen() const override { return FOpen; }
    void Transfer(const uint8_t* data, size_t count, uint8_t* answer, size_t answerCount) override;
    void Purge() override;
    void SetTimeouts(unsigned readMs, unsigned writeMs) override;
    void SetLatencyTimer(uint8_t ms) override;
    void SetBitMode(uint8_t mask, uint8_t mode) override;
    std::vector<uint8_t> ReadUserArea() override;

    // Where the user area lies in a raw FT2232 EEPROM image: after the last
    // string descriptor, up to the checksum word; at most 64 bytes.
    static std::vector<uint8_t> UserAreaOf(const std::vector<uint8_t>& eeprom);
    // Splits a channel serial number "QJXA" into the chip's serial "QJX" and
    // the channel index 0 (A) .. 3 (D); -1 when it names no channel.
    static int SplitChannelSerial(const std::string& serial, std::string& chipSerial);

private:
    std::string ErrorText(ftdi_context* ctx) const;
    void RequireOpen(const char* what) const;
    [[noreturn]] void Fail(TFtStatus status, const std::string& what, int code);
    // Waits for a submitted write; throws when it failed.
    void FinishWrite(ftdi_transfer_control* tc, size_t count, uint64_t startUs);

    std::shared_ptr<TFtdiLibrary> FLib;
    ftdi_context* FContext = nullptr;
    bool FOpen = false;
    unsigned FReadTimeoutMs = 5000;
    unsigned FWriteTimeoutMs = 5000;
};
