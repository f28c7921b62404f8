#pragma once
// Dovlet's logic, free of COM and the Windows API: the setup text for the
// IDE, the registration data, and what the menu command does. The COM server
// (dovlet.dll) binds these to the IDE's objects, the registry and
// CreateProcess; tests bind them to fakes.

#include <optional>
#include <string>
#include <vector>

// The identities the plug-in registers.
extern const char* const kDovletClsid;          // coclass pendix
extern const char* const kDovletLibid;          // type library DOVLETLib
extern const char* const kDovletProgId;         // "Dovlet.pendix.1"
extern const char* const kDovletIndependentProgId; // "Dovlet.pendix"

// The text GetSetup returns: the IDE's menu for the plug-in.
const std::string& DovletSetupXml();

// The registry as the plug-in uses it. Keys are paths below a root with '\\'
// between their parts.
class DovletRegistry {
public:
    enum class Root { ClassesRoot, CurrentUser };
    enum class ReadResult { Ok, Missing, TooLong, NotText };

    virtual ~DovletRegistry() = default;
    // Creates key (and the keys above it) when missing.
    virtual bool CreateKey(Root root, const std::string& key) = 0;
    // Sets a text value, creating the key when missing; an empty name is the
    // key's default value.
    virtual bool SetText(Root root, const std::string& key, const std::string& name, const std::string& value) = 0;
    // Removes key with everything below it; true when it is gone afterwards
    // (also when it was not there).
    virtual bool DeleteTree(Root root, const std::string& key) = 0;
    // Reads a text value into a buffer of bufferChars characters (the
    // terminating zero included): a value that does not fit is TooLong.
    virtual ReadResult ReadText(Root root, const std::string& key, const std::string& name, std::size_t bufferChars,
        std::string& value) = 0;
};

// One registry entry written on registration: the key, and when hasValue a
// text value in it (an empty name is the default value).
struct DovletRegistryEntry {
    std::string key;
    bool hasValue = false;
    std::string name;
    std::string value;
};

// Everything registration writes below HKEY_CLASSES_ROOT, in order, for the
// server at modulePath (the type library is registered separately).
std::vector<DovletRegistryEntry> DovletRegistryEntries(const std::string& modulePath);

// The keys registration owns and unregistration removes.
std::vector<std::string> DovletOwnedKeys();

// Writes the class's keys; the class key is removed first and written anew.
bool DovletRegisterClass(DovletRegistry& registry, const std::string& modulePath);
// Removes the ProgID keys and the class key (the CLSID key itself stays).
bool DovletUnregisterClass(DovletRegistry& registry);

// Where the installer leaves the folder of the installed programs.
extern const char* const kDovletInstallKey;   // below HKEY_CURRENT_USER
extern const char* const kDovletInstallValue; // "InstallPath"
constexpr std::size_t kDovletInstallPathChars = 250;

// The installed programs' folder, or nothing when the key or value is
// missing, not text, or too long for its buffer.
std::optional<std::string> DovletReadInstallPath(DovletRegistry& registry);

// The project file Relvo is to write: short folder + "\" + project name +
// ".prj"; empty when the project has no name.
std::string DovletProjectFile(const std::string& shortFolder, const std::string& projectName);

// The process that starts Relvo.
struct DovletBridgeCommand {
    std::string program;     // InstallPath + "\relvo.exe"
    std::string commandLine; // quoted where a part holds blanks
};

// The bridge's command line: relvo.exe in installPath, "QUELTA-U", the
// device and the project file. An empty device name is left out, so Relvo
// sees the project file in the device's place and reports that no device is
// set.
DovletBridgeCommand DovletBuildBridgeCommand(
    const std::string& installPath, const std::string& device, const std::string& projectFile);

// The IDE's view of the current project. A text the IDE does not deliver is
// nothing.
class DovletHost {
public:
    virtual ~DovletHost() = default;
    virtual std::optional<std::string> DeviceName() = 0;
    virtual std::optional<std::string> ProjectName() = 0;
    virtual std::optional<std::string> ProjectFolder() = 0;
};

// The rest of the system that the command uses.
class DovletSystem {
public:
    virtual ~DovletSystem() = default;
    // The short (8.3) form of a folder, or nothing when it has none or it
    // does not fit a path buffer.
    virtual std::optional<std::string> ShortPath(const std::string& folder) = 0;
    // Starts a program with a hidden window and does not wait for it.
    virtual bool StartHidden(const DovletBridgeCommand& command) = 0;
};

// The menu command: asks the host (none before a successful Init) for the
// device, project name and folder, and for command 0 with a named project
// starts Relvo. Failures are silent: the command then does nothing.
void DovletExecuteCommand(long command, DovletHost* host, DovletSystem& system, DovletRegistry& registry);
