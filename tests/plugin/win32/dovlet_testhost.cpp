// A stand-in IDE for dovlet.dll under Wine. The DLL is registered with
// regsvr32 before this runs (and unregistered before "unregistered" runs).
//
//   dovlet_testhost registered <dovlet.dll> <stand-in program> <scratch folder>
//   dovlet_testhost unregistered
//
// "registered" checks the registry entries, creates the class through COM,
// calls IGuiPlugin through its vtable and through IDispatch, gives Init a fake
// IDE host and service object, and checks that ExecuteCommand starts the
// stand-in relvo.exe found through InstallPath, hidden, with the expected
// command line. "unregistered" checks that every key is gone.

#include "dovlet_h.h"
#include "plugin/DovletCore.h"
#include "tests/process/win32/WinCheck.h"

#include <cwchar>
#include <vector>

using wincheck::Narrow;
using wincheck::ReadRecord;
using wincheck::Widen;

namespace {

const CLSID kServiceClsid = { 0xB283E0E3, 0x4C78, 0x4369, { 0xB7, 0xD8, 0x8A, 0x5C, 0x1E, 0xDA, 0x34, 0x4B } };
const IID kServiceIid = { 0x12787098, 0x07F0, 0x44F7, { 0x87, 0xC6, 0x77, 0xAC, 0x4C, 0x87, 0xCE, 0xDC } };
const IID kHostIid = { 0x68FF0606, 0x2D5C, 0x4911, { 0x82, 0xBE, 0x63, 0x11, 0xFD, 0xD0, 0x7C, 0x02 } };

// ---- fake IDE objects, laid out by vtable slot ----------------------------

constexpr int kSlots = 48;

struct FakeObject {
    void** vtable;
    LONG refs = 1;
    // host texts (nullptr: not delivered)
    const wchar_t* device = nullptr;
    const wchar_t* projectName = nullptr;
    const wchar_t* projectFolder = nullptr;
    // service registration call
    int registerCalls = 0;
    std::wstring registeredName;
    long registeredValue = 0;
    HRESULT registerResult = S_OK;
    bool isHost = false;
};

HRESULT STDMETHODCALLTYPE FakeQueryInterface(FakeObject* self, REFIID riid, void** out)
{
    if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch)
        || (self->isHost && IsEqualIID(riid, kHostIid)) || (!self->isHost && IsEqualIID(riid, kServiceIid))) {
        ++self->refs;
        *out = self;
        return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
}
ULONG STDMETHODCALLTYPE FakeAddRef(FakeObject* self) { return ++self->refs; }
ULONG STDMETHODCALLTYPE FakeRelease(FakeObject* self) { return --self->refs; }
HRESULT STDMETHODCALLTYPE FakeTypeInfoCount(FakeObject*, UINT* n)
{
    *n = 0;
    return S_OK;
}
HRESULT STDMETHODCALLTYPE FakeTypeInfo(FakeObject*, UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE FakeIds(FakeObject*, REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }
HRESULT STDMETHODCALLTYPE FakeInvoke(FakeObject*, DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return E_NOTIMPL;
}
// Slots the plug-in must never call: an unexpected call fails the run.
HRESULT STDMETHODCALLTYPE FakeUnexpected(FakeObject*)
{
    std::printf("FAILED: an unexpected slot of a fake IDE object was called\n");
    std::fflush(stdout);
    ExitProcess(3);
}

HRESULT Deliver(const wchar_t* text, BSTR* out)
{
    if (!text)
        return E_FAIL;
    *out = SysAllocString(text);
    return S_OK;
}
HRESULT STDMETHODCALLTYPE HostFolder(FakeObject* self, BSTR* out) { return Deliver(self->projectFolder, out); }
HRESULT STDMETHODCALLTYPE HostName(FakeObject* self, BSTR* out) { return Deliver(self->projectName, out); }
HRESULT STDMETHODCALLTYPE HostDevice(FakeObject* self, BSTR* out) { return Deliver(self->device, out); }
HRESULT STDMETHODCALLTYPE ServiceRegister(FakeObject* self, BSTR name, long value)
{
    ++self->registerCalls;
    self->registeredName = name ? name : L"";
    self->registeredValue = value;
    return self->registerResult;
}

void** MakeTable(bool host)
{
    static void* tables[2][kSlots];
    void** t = tables[host ? 1 : 0];
    for (int i = 0; i < kSlots; ++i)
        t[i] = reinterpret_cast<void*>(&FakeUnexpected);
    t[0] = reinterpret_cast<void*>(&FakeQueryInterface);
    t[1] = reinterpret_cast<void*>(&FakeAddRef);
    t[2] = reinterpret_cast<void*>(&FakeRelease);
    t[3] = reinterpret_cast<void*>(&FakeTypeInfoCount);
    t[4] = reinterpret_cast<void*>(&FakeTypeInfo);
    t[5] = reinterpret_cast<void*>(&FakeIds);
    t[6] = reinterpret_cast<void*>(&FakeInvoke);
    if (host) {
        t[11] = reinterpret_cast<void*>(&HostFolder);
        t[13] = reinterpret_cast<void*>(&HostName);
        t[34] = reinterpret_cast<void*>(&HostDevice);
    } else {
        t[39] = reinterpret_cast<void*>(&ServiceRegister);
    }
    return t;
}

FakeObject g_host;
FakeObject g_service;

// Hands out g_service for the IDE's service class.
class ServiceFactory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID riid, void** out) override
    {
        return FakeQueryInterface(&g_service, riid, out);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
} g_serviceFactory;

// ---- registry ---------------------------------------------------------------

bool KeyExists(HKEY root, const std::string& key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(root, Widen(key).c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

bool ReadText(HKEY root, const std::string& key, const std::string& name, std::string& value)
{
    wchar_t buffer[2048];
    DWORD bytes = sizeof buffer;
    const std::wstring wname = Widen(name);
    if (RegGetValueW(root, Widen(key).c_str(), name.empty() ? nullptr : wname.c_str(), RRF_RT_REG_SZ, nullptr, buffer,
            &bytes)
        != ERROR_SUCCESS)
        return false;
    value = Narrow(buffer);
    return true;
}

void SetInstallPath(const std::string& path)
{
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\trelba\\QUELTA-U", 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
    const std::wstring data = Widen(path);
    RegSetValueExW(key, L"InstallPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
        static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

std::string Lower(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// ---- helpers -----------------------------------------------------------------

std::string MakeFolder(const std::string& path)
{
    CreateDirectoryW(Widen(path).c_str(), nullptr);
    return path;
}

// A folder holding a stand-in relvo.exe.
std::string MakeInstallFolder(const std::string& path, const std::string& probe)
{
    MakeFolder(path);
    CopyFileW(Widen(probe).c_str(), Widen(path + "\\relvo.exe").c_str(), FALSE);
    return path;
}

wincheck::Record WaitForRecord(const std::string& program)
{
    for (int i = 0; i < 300; ++i) {
        wincheck::Record record = ReadRecord(program);
        if (record.present)
            return record;
        Sleep(100);
    }
    return {};
}

// folder named with exactly length characters, padded with "\." parts.
std::string Padded(const std::string& folder, std::size_t length)
{
    std::string path = folder;
    while (path.size() + 2 <= length)
        path += "\\.";
    if (path.size() < length)
        path += "\\";
    return path;
}

std::string ShortPath(const std::string& path)
{
    wchar_t buffer[MAX_PATH];
    DWORD n = GetShortPathNameW(Widen(path).c_str(), buffer, MAX_PATH);
    return n && n < MAX_PATH ? Narrow(buffer) : std::string();
}

HRESULT DispatchCall(IDispatch* dispatch, const wchar_t* name, std::vector<VARIANT> args, VARIANT* result)
{
    DISPID id = 0;
    LPOLESTR names[] = { const_cast<LPOLESTR>(name) };
    HRESULT hr = dispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr))
        return hr;
    DISPPARAMS params { args.empty() ? nullptr : args.data(), nullptr, static_cast<UINT>(args.size()), 0 };
    return dispatch->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, result, nullptr, nullptr);
}

// ---- the checks ----------------------------------------------------------------

void CheckRegistration(const std::string& dllPath)
{
    for (const DovletRegistryEntry& entry : DovletRegistryEntries(dllPath)) {
        CHECK(KeyExists(HKEY_CLASSES_ROOT, entry.key));
        if (!entry.hasValue)
            continue;
        std::string value;
        CHECK(ReadText(HKEY_CLASSES_ROOT, entry.key, entry.name, value));
        if (entry.key.find("InprocServer32") != std::string::npos && entry.name.empty())
            CHECK_EQ(Lower(value), Lower(entry.value));
        else
            CHECK_EQ(value, entry.value);
    }
    std::string title;
    CHECK(ReadText(HKEY_CLASSES_ROOT, std::string("TypeLib\\") + kDovletLibid + "\\1.0", "", title));
    CHECK_EQ(title, "Dovlet 1.0 Type Library");
    CHECK(KeyExists(HKEY_CLASSES_ROOT, "Interface\\{9B206088-BF25-4EC4-A5AD-3EDAAE26849E}"));

    CLSID clsid {};
    CHECK(SUCCEEDED(CLSIDFromProgID(L"Dovlet.pendix", &clsid)) && IsEqualCLSID(clsid, CLSID_pendix));
    CHECK(SUCCEEDED(CLSIDFromProgID(L"Dovlet.pendix.1", &clsid)) && IsEqualCLSID(clsid, CLSID_pendix));
    ITypeLib* library = nullptr;
    CHECK(SUCCEEDED(LoadRegTypeLib(LIBID_DOVLETLib, 1, 0, 0, &library)));
    if (library)
        library->Release();
}

void CheckSetup(IGuiPlugin* plugin)
{
    BSTR first = nullptr, second = nullptr;
    CHECK(plugin->GetSetup(&first) == S_OK);
    CHECK(plugin->GetSetup(&second) == S_OK);
    CHECK(first && second && first != second);
    CHECK(SysStringLen(first) == 424);
    CHECK_EQ(Narrow(first, static_cast<int>(SysStringLen(first))), DovletSetupXml());
    CHECK_EQ(Narrow(second, static_cast<int>(SysStringLen(second))), DovletSetupXml());
    SysFreeString(first);
    SysFreeString(second);
    CHECK(plugin->GetSetup(nullptr) == E_POINTER);

    VARIANT_BOOL ok = 0;
    CHECK(plugin->SaveFile(nullptr, &ok) == S_OK && ok == 1);
    CHECK(plugin->HandleEvent(7, nullptr) == S_OK);
}

void CheckDispatch(IGuiPlugin* plugin)
{
    IDispatch* dispatch = nullptr;
    CHECK(SUCCEEDED(plugin->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))));
    if (!dispatch)
        return;
    const wchar_t* names[] = { L"GetSetup", L"ExecuteCommand", L"HandleEvent", L"Init", L"SaveFile", L"Close" };
    for (int i = 0; i < 6; ++i) {
        DISPID id = 0;
        LPOLESTR name[] = { const_cast<LPOLESTR>(names[i]) };
        CHECK(SUCCEEDED(dispatch->GetIDsOfNames(IID_NULL, name, 1, LOCALE_USER_DEFAULT, &id)) && id == i + 1);
    }
    UINT count = 0;
    CHECK(dispatch->GetTypeInfoCount(&count) == S_OK && count == 1);

    // The type library lays the operations out in the host's order: vtable
    // slots 7 to 12 after IUnknown and IDispatch, dispatch ids 1 to 6.
    ITypeInfo* info = nullptr;
    CHECK(dispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info) == S_OK && info);
    ITypeInfo* vtableInfo = nullptr;
    if (info) {
        HREFTYPE ref = 0;
        if (SUCCEEDED(info->GetRefTypeOfImplType(static_cast<UINT>(-1), &ref)))
            info->GetRefTypeInfo(ref, &vtableInfo);
        info->Release();
    }
    CHECK(vtableInfo != nullptr);
    if (vtableInfo) {
        TYPEATTR* attr = nullptr;
        CHECK(SUCCEEDED(vtableInfo->GetTypeAttr(&attr)) && attr->typekind == TKIND_INTERFACE && attr->cFuncs == 6);
        for (UINT i = 0; attr && i < attr->cFuncs; ++i) {
            FUNCDESC* func = nullptr;
            if (FAILED(vtableInfo->GetFuncDesc(i, &func)))
                continue;
            BSTR name = nullptr;
            vtableInfo->GetDocumentation(func->memid, &name, nullptr, nullptr, nullptr);
            const int slot = func->oVft / static_cast<int>(sizeof(void*));
            CHECK_EQ(Narrow(name) + " @" + std::to_string(slot) + " id " + std::to_string(func->memid),
                Narrow(names[i]) + " @" + std::to_string(7 + i) + " id " + std::to_string(i + 1));
            SysFreeString(name);
            vtableInfo->ReleaseFuncDesc(func);
        }
        if (attr)
            vtableInfo->ReleaseTypeAttr(attr);
        vtableInfo->Release();
    }

    VARIANT result;
    VariantInit(&result);
    CHECK(SUCCEEDED(DispatchCall(dispatch, L"GetSetup", {}, &result)));
    CHECK(result.vt == VT_BSTR);
    if (result.vt == VT_BSTR)
        CHECK_EQ(Narrow(result.bstrVal, static_cast<int>(SysStringLen(result.bstrVal))), DovletSetupXml());
    VariantClear(&result);

    VARIANT file;
    file.vt = VT_BSTR;
    file.bstrVal = SysAllocString(L"C:\\x.prj");
    CHECK(SUCCEEDED(DispatchCall(dispatch, L"SaveFile", { file }, &result)));
    CHECK(result.vt == VT_BOOL && result.boolVal != 0);
    VariantClear(&file);
    VariantClear(&result);
    CHECK(SUCCEEDED(DispatchCall(dispatch, L"Close", {}, nullptr)));
    dispatch->Release();
}

int Registered(const std::string& dllArg, const std::string& probe, const std::string& scratch)
{
    wchar_t full[MAX_PATH];
    GetFullPathNameW(Widen(dllArg).c_str(), MAX_PATH, full, nullptr);
    const std::string dllPath = Narrow(full);
    CheckRegistration(dllPath);

    g_host.vtable = MakeTable(true);
    g_host.isHost = true;
    g_service.vtable = MakeTable(false);
    DWORD cookie = 0;
    CHECK(SUCCEEDED(CoRegisterClassObject(
        kServiceClsid, &g_serviceFactory, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &cookie)));

    IGuiPlugin* plugin = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_pendix, nullptr, CLSCTX_INPROC_SERVER, IID_IGuiPlugin,
        reinterpret_cast<void**>(&plugin));
    CHECK(SUCCEEDED(hr) && plugin);
    if (!plugin)
        return wincheck::Finish();

    using CanUnloadFn = HRESULT(STDAPICALLTYPE*)();
    auto canUnload = reinterpret_cast<CanUnloadFn>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"dovlet.dll"), "DllCanUnloadNow")));
    CHECK(canUnload && canUnload() == S_FALSE);

    CheckSetup(plugin);
    CheckDispatch(plugin);

    // Folders: the installed programs and the IDE project, both with blanks.
    const std::string project = MakeFolder(MakeFolder(scratch + "\\My Projects") + "\\Blink");
    const std::string idle = MakeInstallFolder(scratch + "\\Never Started", probe);
    const std::string tools = MakeInstallFolder(scratch + "\\Tools dir", probe);
    const std::string shortProject = ShortPath(project);
    CHECK(!shortProject.empty());
    std::printf("short project folder: %s\n", shortProject.c_str());

    // Cases that must start nothing point InstallPath at a folder that is
    // looked at only at the end, long after a wrongly started program would
    // have left its record.
    SetInstallPath(idle);
    g_host.device = L"ATmega16";
    g_host.projectName = L"Blink";
    static std::wstring folderText = Widen(project);
    g_host.projectFolder = folderText.c_str();

    CHECK(plugin->ExecuteCommand(0) == S_OK); // before Init: no host to ask
    CHECK(plugin->Init(nullptr) == E_POINTER);

    g_service.registerResult = E_ACCESSDENIED;
    CHECK(plugin->Init(reinterpret_cast<IDispatch*>(&g_host)) == E_ACCESSDENIED);
    CHECK(g_service.registerCalls == 1);
    CHECK(plugin->ExecuteCommand(0) == S_OK); // the failed Init left no host
    g_service.registerResult = S_OK;

    const LONG hostRefs = g_host.refs, serviceRefs = g_service.refs;
    CHECK(plugin->Init(reinterpret_cast<IDispatch*>(&g_host)) == S_OK);
    CHECK(g_service.registerCalls == 2);
    CHECK(g_service.registeredName == L"Cpendix" && g_service.registeredValue == 1);
    CHECK(g_host.refs == hostRefs + 1 && g_service.refs == serviceRefs + 1);

    CHECK(plugin->ExecuteCommand(1) == S_OK); // another command
    g_host.projectName = nullptr;             // a project without name
    CHECK(plugin->ExecuteCommand(0) == S_OK);
    g_host.projectName = L"";
    CHECK(plugin->ExecuteCommand(0) == S_OK);
    g_host.projectName = L"Blink";

    // An InstallPath of 250 characters does not fit its buffer: nothing starts,
    // even though it names a folder holding relvo.exe.
    std::string padded = Padded(tools, 250);
    SetInstallPath(padded);
    CHECK(plugin->ExecuteCommand(0) == S_OK);
    Sleep(500);
    CHECK(!ReadRecord(tools + "\\relvo.exe").present);

    // The real start: hidden, relvo.exe from InstallPath, quoted where needed.
    SetInstallPath(tools);
    CHECK(plugin->ExecuteCommand(0) == S_OK);
    wincheck::Record record = WaitForRecord(tools + "\\relvo.exe");
    CHECK(record.present);
    const std::string prj = shortProject + "\\Blink.prj";
    const std::string quotedPrj = prj.find(' ') == std::string::npos ? prj : "\"" + prj + "\"";
    CHECK_EQ(record.cmdline, "\"" + tools + "\\relvo.exe\" QUELTA-U ATmega16 " + quotedPrj);
    CHECK_EQ(record.args, "QUELTA-U|ATmega16|" + prj);
    CHECK_EQ(record.show, "0");
    CHECK_EQ(record.priority, "normal");

    // No device set in the IDE: Relvo gets the project file in the device's place.
    DeleteFileW(Widen(tools + "\\relvo.exe.args").c_str());
    g_host.device = L"";
    CHECK(plugin->ExecuteCommand(0) == S_OK);
    record = WaitForRecord(tools + "\\relvo.exe");
    CHECK_EQ(record.args, "QUELTA-U|" + prj);

    // The longest InstallPath that fits (249 characters) starts the bridge.
    DeleteFileW(Widen(tools + "\\relvo.exe.args").c_str());
    padded = Padded(tools, 249);
    SetInstallPath(padded);
    g_host.device = L"ATmega16";
    CHECK(plugin->ExecuteCommand(0) == S_OK);
    CHECK(WaitForRecord(tools + "\\relvo.exe").present);

    // Close releases the IDE's objects; the command then has no host again.
    SetInstallPath(idle);
    CHECK(plugin->Close() == S_OK);
    CHECK(g_host.refs == hostRefs && g_service.refs == serviceRefs);
    CHECK(plugin->ExecuteCommand(0) == S_OK);

    plugin->Release();
    CHECK(canUnload && canUnload() == S_OK);
    CoRevokeClassObject(cookie);

    // None of the cases above that must start nothing did.
    Sleep(500);
    CHECK(!ReadRecord(idle + "\\relvo.exe").present);
    return wincheck::Finish();
}

int Unregistered()
{
    CHECK(!KeyExists(HKEY_CLASSES_ROOT, kDovletProgId));
    CHECK(!KeyExists(HKEY_CLASSES_ROOT, kDovletIndependentProgId));
    CHECK(!KeyExists(HKEY_CLASSES_ROOT, std::string("CLSID\\") + kDovletClsid));
    CHECK(!KeyExists(HKEY_CLASSES_ROOT, std::string("TypeLib\\") + kDovletLibid));
    CHECK(!KeyExists(HKEY_CLASSES_ROOT, "Interface\\{9B206088-BF25-4EC4-A5AD-3EDAAE26849E}"));
    CHECK(KeyExists(HKEY_CLASSES_ROOT, "CLSID"));

    IUnknown* object = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_pendix, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
        reinterpret_cast<void**>(&object));
    CHECK(hr == REGDB_E_CLASSNOTREG);
    if (object)
        object->Release();
    return wincheck::Finish();
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    CoInitialize(nullptr);
    int rc = 2;
    const std::string mode = argc > 1 ? Narrow(argv[1]) : "";
    if (mode == "registered" && argc == 5)
        rc = Registered(Narrow(argv[2]), Narrow(argv[3]), Narrow(argv[4]));
    else if (mode == "unregistered")
        rc = Unregistered();
    else
        std::printf("usage: dovlet_testhost registered <dll> <stand-in> <scratch> | unregistered\n");
    CoUninitialize();
    return rc;
}
