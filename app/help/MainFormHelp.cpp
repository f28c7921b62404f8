// The main window's part of the Help menu, the Support menu and the checksum
// window: the actions and their wiring, and the frame services the commands
// use. The commands themselves live in THelpCommands, TSupportCommands and
// TCheckSumBox.
#include "app/MainForm.h"

#include <QAction>
#include <QComboBox>
#include <QInputDialog>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>

#include "app/StatusLog.h"
#include "app/checksum/checksum.h"
#include "app/viewer/hexview2.h"
#include "core/ui/ButtonKeys.h"

void TMain::CreateHelpCommands(QMenu* view)
{
    FHelp = std::make_unique<THelpCommands>(*this, this);
    FSupport = std::make_unique<TSupportCommands>(*this);
    FCheckSumBox = new TCheckSumBox(this);

    AddCommand(view, "ViewCheckSum", "CRC &Checksums...", TChipAccess::None, [this] { ViewCheckSumExecute(); },
               [this] { return FProject != nullptr; });

    // The Support menu stays hidden until Shift+About shows it.
    Test1 = menuBar()->addMenu("&Support");
    Test1->setObjectName("Test1");
    Test1->menuAction()->setVisible(false);
    connect(Test1, &QMenu::aboutToShow, this, &TMain::UpdateActions);
    TSupportCommands& support = *FSupport;
    QMenu* generate = Test1->addMenu("&Generate Test Files");
    AddCommand(generate, "RandomData1", "&Random Data", TChipAccess::None, [&support] { support.RandomData1Click(); },
               [this] { return FProject != nullptr; });
    AddCommand(generate, "PageFile", "Generate &Paged Test File", TChipAccess::None,
               [&support] { support.PagedTestFile1Click(); }, [this] { return FImageFiles->PageFileUpdate(); });
    AddCommand(generate, "FillWithXPagesofData1", "&Fill With X Pages of Data...", TChipAccess::None,
               [&support] { support.FillWithXPagesofData1Click(); });
    QMenu* build = Test1->addMenu("&Build Tools");
    AddCommand(build, "EncodeFile1", "&Encode File", TChipAccess::None, [&support] { support.EncodeFile1Click(); });
    AddCommand(build, "Copydevicelisttoclipboard1", "&Copy device list to clipboard.", TChipAccess::None,
               [this] { Copydevicelisttoclipboard1Click(); });
    QMenu* routines = Test1->addMenu("&Test Routines");
    AddCommand(routines, "Programming1", "&Programming", TChipAccess::Writes,
               [&support] { support.Programming1Click(); }, [this] { return CanOperate(); });
    AddCommand(routines, "NewZcommand1", "&New 'Z' command", TChipAccess::None,
               [&support] { support.NewZcommand1Click(); }, [this] { return CanOperate(); });
    AddCommand(Test1, "USBconfig1", "&USBconfig", TChipAccess::None, [&support] { support.USBconfig1Click(); });

    THelpCommands& help = *FHelp;
    QMenu* menu = menuBar()->addMenu("&Help");
    menu->setObjectName("Help1");
    connect(menu, &QMenu::aboutToShow, this, &TMain::UpdateActions);
    AddCommand(menu, "HelpTopics1", "&Help Topics", TChipAccess::None, [&help] { help.HelpTopics1Click(); }, {},
               QKeySequence(Qt::Key_F1));
    AddCommand(menu, "ViewReadMe", "&Readme", TChipAccess::None, [&help] { help.ViewReadMeExecute(); },
               [&help] { return help.ViewReadMeUpdate(); });
    AddCommand(menu, "QuickStartGuide1", "&Quick Start Guide", TChipAccess::None,
               [&help] { help.QuickStartGuide1Click(); });
    AddCommand(menu, "FirmwareUpdate", "&Firmware Update", TChipAccess::Reads, [&help] { help.FirmwareUpdate1Click(); },
               [&help] { return help.FirmwareUpdateUpdate(); })
        ->setVisible(false);
    AddCommand(menu, "PIDupdater", "&PID Updater", TChipAccess::Reads, [&help] { help.PIDupdaterClick(); })
        ->setVisible(false);
    QMenu* online = menu->addMenu("&Zarvo Online");
    AddCommand(online, "HomePage1", "Zarvo &Home Page", TChipAccess::None, [&help] { help.HomePage1Click(); });
    AddCommand(online, "Checkforupdate1", "&Check for update", TChipAccess::None,
               [&help] { help.Checkforupdate1Click(); });
    menu->addSeparator();
    AddCommand(menu, "About1", "&About", TChipAccess::None, [&help] { help.About1Click(); });
}

void TMain::ViewCheckSumExecute()
{
    if (!FProject)
        return;
    THexList* eeprom = EEPROMViewer->Data();
    FCheckSumBox->ShowChecksums(FProject->Flash, eeprom, [this](QDialog& dialog) { FPrompts->ShowModal(dialog); });
}

void TMain::ClearStatusLog()
{
    ListBox1->clear();
}

void TMain::AppendLogText(const std::string& line)
{
    ListBox1->AddLine(line, TStatusColour::None);
}

void TMain::ShowSupportMenu()
{
    Test1->menuAction()->setVisible(true);
}

void TMain::ShowDialog(QDialog& dialog)
{
    FPrompts->ShowModal(dialog);
}

void TMain::SwitchToSelectedDevice()
{
    SwitchToDevice(DeviceSelector->currentText().toStdString(), HardwareSelector->currentText().toStdString());
}

std::optional<std::string> TMain::AskText(const std::string& caption, const std::string& prompt)
{
    QInputDialog dialog(this);
    dialog.setWindowTitle(QString::fromStdString(caption));
    dialog.setLabelText(QString::fromStdString(prompt));
    dialog.setOkButtonText(ButtonCaption(QDialogButtonBox::Ok));
    dialog.setCancelButtonText(ButtonCaption(QDialogButtonBox::Cancel));
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.textValue().toStdString();
}
