// Pin-level access to the PC's parallel ports, as the parallel-port drivers
// use it: the ports found, opening the access driver, port selection and base
// address, exclusive use, the levels of connector pins 1 to 17 and the ECR.
//
// Levels are levels at the 25-pin connector: the backend undoes the port's
// own inversion of pins 1, 11, 14 and 17. Pins 2-9 are the data lines D0-D7,
// 1 nSTROBE, 14 nAUTOFD, 16 nINIT, 17 nSELECTIN (outputs), 10 nACK, 11 BUSY,
// 12 PE, 13 SELECT, 15 nERROR (inputs). Pin numbers outside 1..17 are ignored
// (reads give false).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class ParallelPortAccess {
public:
    virtual ~ParallelPortAccess() = default;

    // Number of parallel ports found.
    virtual int PortCount() = 0;

    // Open the access driver (mode is the caller's attempt number, 1 or 2);
    // true when it is open afterwards.
    virtual bool OpenDriver(int mode) = 0;
    virtual bool IsOpen() = 0;
    virtual void CloseDriver() = 0;

    // Select port n (1-based); SelectedPort() reads back the selected number
    // (0 when the selection failed), BaseAddress() its I/O base (0 = no such port).
    virtual void SelectPort(int n) = 0;
    virtual int SelectedPort() = 0;
    virtual uint32_t BaseAddress() = 0;

    // Take the selected port for exclusive use / give it back. A failure to
    // take it is reported by the result only.
    virtual bool AcquirePort() = 0;
    virtual void ReleasePort() = 0;

    virtual bool GetPin(int pin) = 0;
    virtual void SetPin(int pin, bool level) = 0;

    // The extended control register at base + 0x402.
    virtual uint8_t ReadECR() = 0;
    virtual void WriteECR(uint8_t value) = 0;
};

// The Linux backend: /dev/parport0, 1, 2 through ppdev (PPCLAIM, PPWDATA,
// PPWCONTROL, PPRSTATUS). ppdev gives no access to the ECR: reads give 0,
// writes do nothing. BaseAddress() reports the legacy addresses 0x378,
// 0x278, 0x3BC of LPT1..3 for ports whose device node exists.
class PpdevParallelPort : public ParallelPortAccess {
public:
    PpdevParallelPort();
    ~PpdevParallelPort() override;

    int PortCount() override;
    bool OpenDriver(int mode) override;
    bool IsOpen() override { return FOpen; }
    void CloseDriver() override;
    void SelectPort(int n) override;
    int SelectedPort() override { return FSelected; }
    uint32_t BaseAddress() override;
    bool AcquirePort() override;
    void ReleasePort() override;
    bool GetPin(int pin) override;
    void SetPin(int pin, bool level) override;
    uint8_t ReadECR() override { return 0; }
    void WriteECR(uint8_t) override {}

    // The device node of port n (1-based).
    static std::string DevicePath(int n);

private:
    void WriteData();
    void WriteControl();

    bool FOpen = false;
    int FSelected = 0;
    int FFd = -1;
    bool FClaimed = false;
    uint8_t FData = 0;    // data register as written
    uint8_t FControl = 0; // control register as written (port levels, before inversion)
};

// The program's one parallel-port access object (LPTDriver). CreateLPTDriver
// creates the ppdev backend when there is none; FreeLPTDriver frees it.
// SetLPTDriver replaces it (the simulator, tests) and frees the old one.
extern ParallelPortAccess* LPTDriver;
void CreateLPTDriver();
void FreeLPTDriver();
void SetLPTDriver(std::unique_ptr<ParallelPortAccess> driver);
