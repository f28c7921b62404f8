// A test fixture with the real main window over the recording programmer,
// its settings in a folder of the test's own, and recorded prompts.
#pragma once

#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/MainForm.h"
#include "core/base/Registry.h"
#include "core/base/Settings.h"
#include "FakePrompts.h"
#include "FakeProgrammer.h"
#include "QtTestApp.h"

class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        EnsureQtApp();
        ASSERT_TRUE(config.isValid());
        SetRegistryBaseFolder(config.path().toStdString());
        RegisterFakeProgrammer(script);
        SetOperationTickSource(StoppedClock);
    }

    void TearDown() override
    {
        prompts.OnModal = {};
        ExpectModalAnswersUsed();
        CloseWindow();
        ClearHardware();
        SetRegistryBaseFolder({});
        SetOperationTickSource(nullptr);
    }

    // Operations take no time on it: every status line shows "00:00".
    static uint32_t StoppedClock() { return 0; }

    // Starts a window (of class W) on the command line Arguments, with
    // LastDevice as the environment's last device when given, and waits for
    // its start-up to end.
    template <class W = TMain>
    W& StartWindow(std::vector<std::string> arguments = {}, const std::string& lastDevice = {})
    {
        if (!lastDevice.empty()) {
            TISPSettings settings;
            settings.WriteSetting("ENVIRONMENT", "LASTDEVICE", TSettingValue(lastDevice), 1);
            settings.SaveSettings(EnvironmentKey, false, 1);
        }
        auto created = std::make_unique<W>(std::move(arguments), std::make_unique<FakePrompts>(prompts));
        W& shown = *created;
        window = std::move(created);
        window->show();
        EXPECT_TRUE(WaitFor([this] { return window->StartUpFinished() && !window->Busy(); }));
        return shown;
    }

    void CloseWindow()
    {
        if (window)
            window->close();
        window.reset();
    }

    // A status-log line holds Part.
    bool LogHas(const std::string& part) const
    {
        for (const std::string& line : window->StatusLog())
            if (line.find(part) != std::string::npos)
                return true;
        return false;
    }

    QTemporaryDir config;
    FakeProgrammerScript script;
    FakePromptLog prompts;
    std::unique_ptr<TMain> window;
};
