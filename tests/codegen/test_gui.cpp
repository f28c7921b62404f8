// The wizard's window is bound to the model: a click in the window changes the
// model and runs its rules, the flow buttons follow the model's pages.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>

#include "codegen/gui/GenrixWindows.h"
#include "tests/codegen/GenrixTestSupport.h"

using namespace genrix_test;

namespace {

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "test_codegen_gui";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance())
            new QApplication(argc, argv);
    }
};
const auto* const kQtEnvironment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

template <class T>
T* Find(QWidget& root, const QString& text)
{
    for (T* w : root.findChildren<T*>())
        if (w->text() == text && w->isVisibleTo(&root))
            return w;
    return nullptr;
}

// The wizard as the run sequence hands it to its window, C or assembler output.
void PrepareWizard(TAVRAPP& wizard, const TTempDir& dir, uint16_t device, bool assembler = false)
{
    wizard.SetOutputFile(dir.File(assembler ? "AVROUT.asm" : "AVROUT.C"));
    wizard.SetOutputType(assembler ? 1 : 2);
    wizard.SetDevice(device);
    wizard.SetSettingsFile(dir.File("app.set"));
    wizard.showSettings();
}

// A click on a check or radio box's indicator, where a user clicks it.
void ClickBox(QAbstractButton* box)
{
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
}

} // namespace

TEST(GenrixWindows, WizardClicksReachTheModelAndTheFlow)
{
    TTempDir dir;
    TAVRAPP wizard;
    PrepareWizard(wizard, dir, devATmega16);

    TAVRAPPDialog dialog(wizard);
    dialog.show();

    QCheckBox* timer0 = Find<QCheckBox>(dialog, "Timer 0");
    ASSERT_NE(timer0, nullptr);
    ClickBox(timer0);
    EXPECT_TRUE(wizard.Controls().Checked("CheckBox1"));

    QCheckBox* portE = Find<QCheckBox>(dialog, "Port E");
    ASSERT_NE(portE, nullptr);
    EXPECT_FALSE(portE->isEnabled()) << "the ATmega16 has no port E";

    QPushButton* next = Find<QPushButton>(dialog, "&Next");
    ASSERT_NE(next, nullptr);
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(wizard.ActivePage(), pgTimer8);
    auto* pages = dialog.findChild<QStackedWidget*>();
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(pages->currentIndex(), pgTimer8);

    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(wizard.ActivePage(), pgFinal);
    EXPECT_EQ(next->text(), "&Final");

    wizard.OnSaveDialog = [&](const std::string&, const std::string&) {
        return std::optional<std::string>(dir.File("gui.c"));
    };
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_EQ(wizard.ModalResult(), 1);
    EXPECT_EQ(wizard.GetOutputFile(), dir.File("gui.c"));
    EXPECT_TRUE(std::filesystem::exists(dir.File("app.set")));
}

TEST(GenrixWindows, SelectorShowsTheChosenDevice)
{
    TAvrDevices model;
    model.ListIndex = 2;
    model.deviceListClick();
    TAvrDevicesDialog dialog(model);
    auto* list = dialog.findChild<QListWidget*>();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->currentRow(), 2);
    list->setCurrentRow(1);
    EXPECT_EQ(model.DeviceNumber, 8);
    bool found = false;
    for (QLabel* l : dialog.findChildren<QLabel*>())
        found = found || l->text() == "  ADC : 8x10-bit";
    EXPECT_TRUE(found);
}

TEST(GenrixWindows, BootSizeCaptionsNameTheDevicesBootAddresses)
{
    struct Case {
        uint16_t Device;
        const char* First;
        const char* Last;
    };
    for (const Case& c : {Case{devATmega16, "256 Bytes, BRA=$1F80", "2048 Bytes, BRA=$1C00"},
                          Case{devATmega8535, "256 Bytes, BRA=$F80", "2048 Bytes, BRA=$C00"}}) {
        TTempDir dir;
        TAVRAPP wizard;
        PrepareWizard(wizard, dir, c.Device, true);
        TAVRAPPDialog dialog(wizard);
        dialog.show();
        QCheckBox* interrupts = Find<QCheckBox>(dialog, "Interrupts");
        ASSERT_NE(interrupts, nullptr);
        ClickBox(interrupts);
        QPushButton* next = Find<QPushButton>(dialog, "&Next");
        ASSERT_NE(next, nullptr);
        QTest::mouseClick(next, Qt::LeftButton);  // Interrupts
        QTest::mouseClick(next, Qt::LeftButton);  // Interrupt Second Page
        ASSERT_EQ(wizard.ActivePage(), pgInterrupt2);
        QRadioButton* vectors = Find<QRadioButton>(dialog, "Reset $0000, I. V.  BRA");
        ASSERT_NE(vectors, nullptr);
        ClickBox(vectors);
        EXPECT_NE(Find<QRadioButton>(dialog, c.First), nullptr) << c.First;
        EXPECT_NE(Find<QRadioButton>(dialog, c.Last), nullptr) << c.Last;
    }
}

TEST(GenrixWindows, PortPageColumnsStandUnderTheirHeaders)
{
    TTempDir dir;
    TAVRAPP wizard;
    PrepareWizard(wizard, dir, devATmega16);
    TAVRAPPDialog dialog(wizard);
    dialog.show();
    QCheckBox* portB = Find<QCheckBox>(dialog, "Port B");
    ASSERT_NE(portB, nullptr);
    ClickBox(portB);
    QTest::mouseClick(Find<QPushButton>(dialog, "&Next"), Qt::LeftButton);
    ASSERT_EQ(wizard.ActivePage(), pgPortB);
    QApplication::processEvents();
    // The direction boxes (captioned with the pin) under "X = Out", the top
    // pin in the first row below the headers.
    QLabel* out = Find<QLabel>(dialog, "X = Out");
    QCheckBox* pin7 = Find<QCheckBox>(dialog, "PortB7");
    ASSERT_NE(out, nullptr);
    ASSERT_NE(pin7, nullptr);
    const QPoint header = out->mapTo(&dialog, QPoint(0, 0));
    const QPoint box = pin7->mapTo(&dialog, QPoint(0, 0));
    EXPECT_LT(std::abs(box.x() - header.x()), 20);
    EXPECT_LT(box.y() - header.y(), 2 * pin7->height() + 10);
}
