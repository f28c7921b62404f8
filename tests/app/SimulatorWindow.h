// A test fixture with the real main window (offscreen) over the real USB
// driver on the simulated FT2232 programmer: the suite's target named by
// QUELTA_SIMULATOR, the window's settings in a folder of the test's own, and
// recorded prompts. W is the window class a suite starts (TMain or a class
// of the suite's own that answers some of its questions).
#pragma once

#include <QAction>
#include <QByteArray>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/MainForm.h"
#include "app/ProgramStart.h"
#include "core/base/Registry.h"
#include "core/base/Settings.h"
#include "sim/ft2232/SimQueltaBoard.h"
#include "FakePrompts.h"
#include "QtTestApp.h"

template <class W = TMain>
class SimulatorWindow : public ::testing::Test {
protected:
    // Runs on the simulated programmer take longer than the window's own steps.
    static constexpr int SimulatorWaitMs = 20000;

    // The program's start for the whole suite, with a target of this device.
    static void StartSimulator(const char* target)
    {
        EnsureQtApp();
        qputenv("QUELTA_SIMULATOR", target);
        ProgramWideInitialisation();
        // Operations take no time on this clock: every status line shows
        // "00:00", however loaded the machine is.
        SetOperationTickSource([]() -> uint32_t { return 0; });
    }
    static void SetUpTestSuite() { StartSimulator("ATmega128"); }
    static void TearDownTestSuite()
    {
        ProgramWideFinalisation();
        qunsetenv("QUELTA_SIMULATOR");
        SetOperationTickSource(nullptr);
    }

    void TearDown() override
    {
        prompts.OnModal = {};
        ExpectModalAnswersUsed();
        CloseWindow();
        if (sim) {
            sim->SetPlugged(true);
            sim->Board().ExternalPower = true;
        }
        SetRegistryBaseFolder({});
    }

    // The window's settings in the test's own folder, with Device as the
    // device used last.
    void UseSettings(const std::string& device)
    {
        ASSERT_TRUE(config.isValid());
        SetRegistryBaseFolder(config.path().toStdString());
        TISPSettings settings;
        settings.WriteSetting("ENVIRONMENT", "LASTDEVICE", TSettingValue(device), 1);
        settings.SaveSettings(EnvironmentKey, false, 1);
    }

    // The bench as a user leaves it: plugged in, powered, memories erased
    // and the lock bits with them (whatever the test before left there).
    void PrepareBench()
    {
        sim = InstalledSimulator();
        ASSERT_NE(sim, nullptr);
        sim->SetPlugged(true);
        sim->Board().ExternalPower = true;
        std::fill(sim->Target().Flash().begin(), sim->Target().Flash().end(), 0xFF);
        std::fill(sim->Target().EEPROM().begin(), sim->Target().EEPROM().end(), 0xFF);
        sim->Target().SetLockBits(0xFF);
    }

    // A new window on the command line Arguments (the old one closed); waits
    // for its start-up to end.
    void OpenWindow(std::vector<std::string> arguments = {}, int waitMs = SimulatorWaitMs)
    {
        CloseWindow();
        main = std::make_unique<W>(std::move(arguments), std::make_unique<FakePrompts>(prompts));
        main->show();
        ASSERT_TRUE(WaitFor([this] { return main->StartUpFinished() && !main->Busy(); }, waitMs));
    }

    // The start-up ended with the detection line, which begins with Detected
    // ("ATmega128 with Signature: 1E9702 - " and the like).
    void ExpectDetected(const std::string& detected) const
    {
        ASSERT_EQ(main->StatusText().rfind("0|ISP Initialized; Detected Device: " + detected, 0), 0u)
            << main->StatusText();
    }

    void CloseWindow()
    {
        if (main)
            main->close();
        main.reset();
    }

    // Runs an enabled command as its menu item does and waits until the
    // window is idle again, with any device switch it asked for made.
    void Run(const char* command, int waitMs = SimulatorWaitMs)
    {
        QAction* action = main->Command(command);
        ASSERT_NE(action, nullptr) << command;
        main->UpdateActions();
        ASSERT_TRUE(action->isEnabled()) << command;
        action->trigger();
        ASSERT_TRUE(WaitFor([this] { return !main->Busy() && !main->DeviceSwitchPending(); }, waitMs)) << command;
    }

    // The status line without its elapsed time.
    std::string Line() const
    {
        std::string text = main->StatusText();
        size_t dash = text.rfind(" - ");
        return text[0] == '0' && dash != std::string::npos ? text.substr(0, dash) : text;
    }

    QTemporaryDir config;
    SimUsbProgrammer* sim = nullptr;
    FakePromptLog prompts;
    std::unique_ptr<W> main;
};
