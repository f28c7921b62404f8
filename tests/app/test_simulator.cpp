// The whole program on the simulated USB programmer: program-wide start-up,
// the main window's start-up detecting the target, closing.
#include "app/MainForm.h"
#include "app/ProgramStart.h"
#include "core/base/Registry.h"
#include "core/base/Settings.h"
#include "core/usb/LibFtdiLink.h"
#include "core/usb/Pendix_d.h"
#include "sim/ft2232/SimQueltaBoard.h"
#include "FakePrompts.h"
#include "QtTestApp.h"

#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(Simulator, StartUpDetectsTheSimulatedTargetAndClosingSavesTheEnvironment)
{
    EnsureQtApp();
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    SetRegistryBaseFolder(config.path().toStdString());
    {
        TISPSettings settings;
        settings.WriteSetting("ENVIRONMENT", "LASTDEVICE", TSettingValue(std::string("ATmega128")), 1);
        settings.SaveSettings(EnvironmentKey, false, 1);
    }
    qputenv("QUELTA_SIMULATOR", "ATmega128");
    ProgramWideInitialisation();

    FakePromptLog prompts;
    {
        TMain main({}, std::make_unique<FakePrompts>(prompts));
        main.show();
        QElapsedTimer timer;
        timer.start();
        while (!(main.StartUpFinished() && !main.Busy()) && timer.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_TRUE(main.StartUpFinished());
        EXPECT_EQ(main.StatusText().substr(0, 70),
                  "0|ISP Initialized; Detected Device: ATmega128 with Signature: 1E9702 -");
        EXPECT_EQ(main.Programmer()->Name, "QUELTA-U");
        // The driver talks through the real libftdi1 link, to the simulated
        // libftdi1 in front of the simulated chip.
        auto* driver = dynamic_cast<TPendixD*>(main.Programmer());
        ASSERT_NE(driver, nullptr);
        EXPECT_NE(dynamic_cast<TLibFtdiLink*>(&driver->Link()), nullptr);
        ASSERT_NE(InstalledSimulator(), nullptr);
        EXPECT_GT(InstalledSimulator()->Library().ReadCalls(), 0u);
        EXPECT_EQ(InstalledSimulator()->Library().LatencyWaits(), 0u);
        EXPECT_TRUE(main.close());
    }
    TISPSettings stored;
    stored.LoadSettings(EnvironmentKey, false, 1);
    EXPECT_EQ(SettingToText(stored.ReadSetting("ENVIRONMENT", "LASTDEVICE", TSettingValue(std::string()))),
              "ATmega128");
    EXPECT_EQ(SettingToText(stored.ReadSetting("ENVIRONMENT", "LASTHARDWARE", TSettingValue(std::string()))),
              "QUELTA-U");
    // the driver's own section went along
    EXPECT_NE(SettingToText(stored.ReadSetting("QUELTA-U", "SCKSLOWDOWN", TSettingValue(std::string("none")))),
              "none");

    ProgramWideFinalisation();
    SetRegistryBaseFolder({});
    qunsetenv("QUELTA_SIMULATOR");
}

}  // namespace
