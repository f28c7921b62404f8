#include "plugin/DovletCore.h"
#include "core/process/WindowsCommandLine.h"

const char* const kDovletClsid = "{ECBC048B-6ECA-426E-9A33-59FB0E852137}";
const char* const kDovletLibid = "{27E2349E-7F06-4ECF-96D1-3722D28956D3}";
const char* const kDovletProgId = "Dovlet.pendix.1";
const char* const kDovletIndependentProgId = "Dovlet.pendix";
const char* const kDovletInstallKey = "Software\\trelba\\QUELTA-U";
const char* const kDovletInstallValue = "InstallPath";

const std::string& DovletSetupXml()
{
    static const std::string xml = "<GUI_PLUGIN>"
                                   "<FRAMEWORK><NAME>ZarvoTools</NAME>"
                                   "<COMMAND_LIST>[QUELTA-U:OPTIONS]</COMMAND_LIST></FRAMEWORK>"
                                   "<MENUS><MENU_NAMES>[TOOLS]</MENU_NAMES>"
                                   "<TOOLS><MENU_TEXT>ZarvoTools</MENU_TEXT><SUB_MENU>TRUE</SUB_MENU>"
                                   "<MENU_NAMES>[QUELTA-U]</MENU_NAMES>"
                                   "<PENDIX><MENU_TEXT>QUELTA-U</MENU_TEXT><SUB_MENU>FALSE</SUB_MENU>"
                                   "<TOOLTIP_HELP>Show ZarvoTools</TOOLTIP_HELP>"
                                   "<COMMAND_ID>QUELTA-U</COMMAND_ID></PENDIX>"
                                   "</TOOLS></MENUS></GUI_PLUGIN>";
    return xml;
}

namespace {

std::string ClassKey()
{
    return std::string("CLSID\\") + kDovletClsid;
}

} // namespace

std::vector<DovletRegistryEntry> DovletRegistryEntries(const std::string& modulePath)
{
    const std::string progId = kDovletProgId;
    const std::string independent = kDovletIndependentProgId;
    const std::string cls = ClassKey();
    return {
        { progId, true, "", "pendix Class" },
        { progId + "\\CLSID", true, "", kDovletClsid },
        { independent, true, "", "pendix Class" },
        { independent + "\\CLSID", true, "", kDovletClsid },
        { independent + "\\CurVer", true, "", progId },
        { cls, true, "", "pendix" },
        { cls + "\\ProgID", true, "", progId },
        { cls + "\\VersionIndependentProgID", true, "", "Dovlet" },
        { cls + "\\Programmable", false, "", "" },
        { cls + "\\InprocServer32", true, "", modulePath },
        { cls + "\\InprocServer32", true, "ThreadingModel", "Apartment" },
        { cls + "\\TypeLib", true, "", kDovletLibid },
    };
}

std::vector<std::string> DovletOwnedKeys()
{
    return { kDovletProgId, kDovletIndependentProgId, ClassKey() };
}

bool DovletRegisterClass(DovletRegistry& registry, const std::string& modulePath)
{
    using Root = DovletRegistry::Root;
    if (!registry.DeleteTree(Root::ClassesRoot, ClassKey()))
        return false;
    for (const DovletRegistryEntry& entry : DovletRegistryEntries(modulePath)) {
        bool ok = entry.hasValue ? registry.SetText(Root::ClassesRoot, entry.key, entry.name, entry.value)
                                 : registry.CreateKey(Root::ClassesRoot, entry.key);
        if (!ok)
            return false;
    }
    return true;
}

bool DovletUnregisterClass(DovletRegistry& registry)
{
    bool ok = true;
    for (const std::string& key : DovletOwnedKeys())
        ok = registry.DeleteTree(DovletRegistry::Root::ClassesRoot, key) && ok;
    return ok;
}

std::optional<std::string> DovletReadInstallPath(DovletRegistry& registry)
{
    std::string value;
    if (registry.ReadText(DovletRegistry::Root::CurrentUser, kDovletInstallKey, kDovletInstallValue,
            kDovletInstallPathChars, value)
        != DovletRegistry::ReadResult::Ok)
        return std::nullopt;
    return value;
}

std::string DovletProjectFile(const std::string& shortFolder, const std::string& projectName)
{
    if (projectName.empty())
        return {};
    return shortFolder + "\\" + projectName + ".prj";
}

DovletBridgeCommand DovletBuildBridgeCommand(
    const std::string& installPath, const std::string& device, const std::string& projectFile)
{
    DovletBridgeCommand command;
    command.program = installPath + "\\relvo.exe";
    command.commandLine = QuoteWindowsArgument(command.program) + " QUELTA-U "
        + (device.empty() ? std::string() : QuoteWindowsArgument(device)) + " " + QuoteWindowsArgument(projectFile);
    return command;
}

void DovletExecuteCommand(long command, DovletHost* host, DovletSystem& system, DovletRegistry& registry)
{
    std::string device, projectName, folder;
    if (host) {
        device = host->DeviceName().value_or("");
        projectName = host->ProjectName().value_or("");
        folder = host->ProjectFolder().value_or("");
    }
    const std::string shortFolder = system.ShortPath(folder).value_or("");
    const std::string projectFile = DovletProjectFile(shortFolder, projectName);
    if (command != 0 || projectFile.empty())
        return;

    const std::optional<std::string> installPath = DovletReadInstallPath(registry);
    if (!installPath)
        return;
    system.StartHidden(DovletBuildBridgeCommand(*installPath, device, projectFile));
}
