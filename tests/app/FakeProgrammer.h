// A programmer type for the window tests: records what the window asks of it
// and fails where a test tells it to.
#pragma once

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/base/ISPDefs.h"
#include "core/prog/Hardware.h"
#include "core/usb/Pendix_d.h"

struct FakeProgrammerScript {
    std::vector<std::string> Calls;        // operation names in call order
    std::set<std::string> Failing;         // operations that raise
    std::string Signature = "1E9702";      // what DetectDevice and ReadSignature answer
    std::function<void(const std::string&)> OnCall;  // runs at every call, before a failure
    bool CancelOptions = false;            // the setup dialog is cancelled
    int Created = 0;
    int Destroyed = 0;

    int Count(const std::string& call) const
    {
        int n = 0;
        for (const auto& c : Calls)
            n += c == call;
        return n;
    }
};

class FakeProgrammer : public TISPProgrammer {
public:
    explicit FakeProgrammer(FakeProgrammerScript& script) : FScript(script)
    {
        ++FScript.Created;
        OptionsAvailable = true;
    }
    ~FakeProgrammer() override { ++FScript.Destroyed; }

    bool Connect() override { return Step("Connect"), true; }
    void Disconnect() override { Step("Disconnect"); }
    std::string DetectDevice() override { return Step("DetectDevice"), FScript.Signature; }
    std::string ReadSignature() override { return Step("ReadSignature"), FScript.Signature; }
    void LeaveProgMode() override { Step("LeaveProgMode"); }
    void RestoreECR() override { Step("RestoreECR"); }
    void LoadSettings() override { Step("LoadSettings"); }
    void SaveSettings() override { Step("SaveSettings"); }
    void ShowOptions() override
    {
        Step("ShowOptions");
        if (FScript.CancelOptions)
            throw EAbort("Cancelled");
    }
    void ReleaseHardware() override { Step("ReleaseHardware"); }
    void ProgramFlash(THexList&) override
    {
        Step("ProgramFlash");
        for (int i = 0; i <= 100; ++i)
            DoProgress(i, 100);
    }

    void ProgramEEPROM(THexList&) override { Step("ProgramEEPROM"); }

private:
    void Step(const std::string& name)
    {
        FScript.Calls.push_back(name);
        if (FScript.OnCall)
            FScript.OnCall(name);
        if (FScript.Failing.count(name))
            throw EISPException(name + " failed!", Name, "Check the cable");
    }

    FakeProgrammerScript& FScript;
};

inline void RegisterFakeProgrammer(FakeProgrammerScript& script)
{
    ClearHardware();
    RegisterHardware("QUELTA-U", 0x40, [&script] { return std::make_unique<FakeProgrammer>(script); }, true);
}
