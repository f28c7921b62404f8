// dovlet.dll: the COM in-process server that the IDE loads as a GUI plug-in.
//
// One class, pendix (Cpendix), with the dual interface IGuiPlugin. The logic
// lives in DovletCore; this file binds it to COM, to the IDE's objects and to
// the module's type library.

#include "plugin/DovletCore.h"
#include "plugin/win32/DovletWindows.h"
#include "dovlet_h.h"

#include <new>
#include <olectl.h>
#include <string>

namespace {

HINSTANCE g_module = nullptr;
LONG g_objects = 0;
LONG g_locks = 0;

// The IDE's service object and its host interface (bound by vtable slot, as
// the IDE lays them out: the three IUnknown and four IDispatch slots first).
const CLSID kServiceClsid = { 0xB283E0E3, 0x4C78, 0x4369, { 0xB7, 0xD8, 0x8A, 0x5C, 0x1E, 0xDA, 0x34, 0x4B } };
const IID kServiceIid = { 0x12787098, 0x07F0, 0x44F7, { 0x87, 0xC6, 0x77, 0xAC, 0x4C, 0x87, 0xCE, 0xDC } };
const IID kHostIid = { 0x68FF0606, 0x2D5C, 0x4911, { 0x82, 0xBE, 0x63, 0x11, 0xFD, 0xD0, 0x7C, 0x02 } };
constexpr int kServiceRegisterSlot = 39; // (BSTR name, long value)
constexpr int kHostDeviceSlot = 34;      // (BSTR* device)
constexpr int kHostProjectNameSlot = 13; // (BSTR* name)
constexpr int kHostProjectFolderSlot = 11; // (BSTR* folder)

using RegisterFn = HRESULT(STDMETHODCALLTYPE*)(IUnknown* self, BSTR name, long value);
using GetTextFn = HRESULT(STDMETHODCALLTYPE*)(IUnknown* self, BSTR* text);

template <typename Fn>
Fn Slot(IUnknown* object, int slot)
{
    void** table = *reinterpret_cast<void***>(object);
    return reinterpret_cast<Fn>(table[slot]);
}

std::wstring ModulePath()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(g_module, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0)
            return {};
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// The host interface as DovletCore sees it.
class IdeHost : public DovletHost {
public:
    explicit IdeHost(IUnknown* host) : host_(host) {}
    std::optional<std::string> DeviceName() override { return Text(kHostDeviceSlot); }
    std::optional<std::string> ProjectName() override { return Text(kHostProjectNameSlot); }
    std::optional<std::string> ProjectFolder() override { return Text(kHostProjectFolderSlot); }

private:
    std::optional<std::string> Text(int slot)
    {
        BSTR text = nullptr;
        HRESULT hr = Slot<GetTextFn>(host_, slot)(host_, &text);
        if (FAILED(hr) || !text) {
            SysFreeString(text);
            return std::nullopt;
        }
        std::string out = DovletNarrow(text, static_cast<int>(SysStringLen(text)));
        SysFreeString(text);
        return out;
    }
    IUnknown* host_;
};

class Cpendix : public IGuiPlugin {
public:
    Cpendix() { InterlockedIncrement(&g_objects); }
    virtual ~Cpendix()
    {
        ReleaseIdeObjects();
        if (typeInfo_)
            typeInfo_->Release();
        InterlockedDecrement(&g_objects);
    }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IDispatch) || IsEqualIID(riid, IID_IGuiPlugin)) {
            *out = static_cast<IGuiPlugin*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&refs_)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        LONG left = InterlockedDecrement(&refs_);
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }

    // IDispatch, answered from the type library in the module's resources.
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        if (!count)
            return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override
    {
        if (!info)
            return E_POINTER;
        *info = nullptr;
        if (index != 0)
            return DISP_E_BADINDEX;
        HRESULT hr = LoadTypeInfo();
        if (FAILED(hr))
            return hr;
        typeInfo_->AddRef();
        *info = typeInfo_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        HRESULT hr = LoadTypeInfo();
        if (FAILED(hr))
            return hr;
        return DispGetIDsOfNames(typeInfo_, names, count, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID riid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
        EXCEPINFO* exception, UINT* argError) override
    {
        if (!IsEqualIID(riid, IID_NULL))
            return DISP_E_UNKNOWNINTERFACE;
        HRESULT hr = LoadTypeInfo();
        if (FAILED(hr))
            return hr;
        return DispInvoke(static_cast<IGuiPlugin*>(this), typeInfo_, id, flags, params, result, exception, argError);
    }

    // IGuiPlugin
    HRESULT STDMETHODCALLTYPE GetSetup(BSTR* xmlstring) override
    {
        if (!xmlstring)
            return E_POINTER;
        const std::wstring xml = DovletWiden(DovletSetupXml());
        *xmlstring = SysAllocStringLen(xml.data(), static_cast<UINT>(xml.size()));
        return *xmlstring ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT STDMETHODCALLTYPE ExecuteCommand(long command) override
    {
        IdeHost host(host_);
        WindowsDovletSystem system;
        WindowsDovletRegistry registry;
        // Before a successful Init there is no host to ask.
        DovletExecuteCommand(command, host_ ? &host : nullptr, system, registry);
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE HandleEvent(long, BSTR) override { return S_OK; }

    HRESULT STDMETHODCALLTYPE Init(IDispatch* iGuiWorks) override
    {
        if (!iGuiWorks)
            return E_POINTER;
        ReleaseIdeObjects();

        IUnknown* service = nullptr;
        HRESULT hr = CoCreateInstance(kServiceClsid, nullptr, CLSCTX_INPROC_SERVER, kServiceIid,
            reinterpret_cast<void**>(&service));
        if (FAILED(hr))
            return hr;
        if (!service)
            return E_NOINTERFACE;

        BSTR name = SysAllocString(L"Cpendix");
        if (!name) {
            service->Release();
            return E_OUTOFMEMORY;
        }
        hr = Slot<RegisterFn>(service, kServiceRegisterSlot)(service, name, 1);
        SysFreeString(name);
        if (FAILED(hr)) {
            service->Release();
            return hr;
        }
        service_ = service;

        IUnknown* host = nullptr;
        hr = iGuiWorks->QueryInterface(kHostIid, reinterpret_cast<void**>(&host));
        if (SUCCEEDED(hr))
            host_ = host;
        return hr;
    }

    HRESULT STDMETHODCALLTYPE SaveFile(BSTR, VARIANT_BOOL* ok) override
    {
        if (!ok)
            return E_POINTER;
        *ok = 1;
        return S_OK;
    }

    HRESULT STDMETHODCALLTYPE Close() override
    {
        ReleaseIdeObjects();
        return S_OK;
    }

private:
    void ReleaseIdeObjects()
    {
        if (host_) {
            host_->Release();
            host_ = nullptr;
        }
        if (service_) {
            service_->Release();
            service_ = nullptr;
        }
    }

    HRESULT LoadTypeInfo()
    {
        if (typeInfo_)
            return S_OK;
        ITypeLib* library = nullptr;
        HRESULT hr = LoadTypeLibEx(ModulePath().c_str(), REGKIND_NONE, &library);
        if (FAILED(hr))
            return hr;
        hr = library->GetTypeInfoOfGuid(IID_IGuiPlugin, &typeInfo_);
        library->Release();
        return hr;
    }

    LONG refs_ = 1;
    IUnknown* host_ = nullptr;
    IUnknown* service_ = nullptr;
    ITypeInfo* typeInfo_ = nullptr;
};

class ClassFactory : public IClassFactory {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        if (IsEqualIID(riid, IID_IUnknown) || IsEqualIID(riid, IID_IClassFactory)) {
            *out = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // The factory is static; it keeps the module loaded through LockServer only.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** out) override
    {
        if (!out)
            return E_POINTER;
        *out = nullptr;
        if (outer)
            return CLASS_E_NOAGGREGATION;
        Cpendix* object = new (std::nothrow) Cpendix();
        if (!object)
            return E_OUTOFMEMORY;
        HRESULT hr = object->QueryInterface(riid, out);
        object->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        if (lock)
            InterlockedIncrement(&g_locks);
        else
            InterlockedDecrement(&g_locks);
        return S_OK;
    }
};

ClassFactory g_factory;

HRESULT TypeLibraryAttributes(TLIBATTR& attributes, ITypeLib** libraryOut)
{
    ITypeLib* library = nullptr;
    HRESULT hr = LoadTypeLibEx(ModulePath().c_str(), REGKIND_NONE, &library);
    if (FAILED(hr))
        return hr;
    TLIBATTR* attr = nullptr;
    hr = library->GetLibAttr(&attr);
    if (SUCCEEDED(hr)) {
        attributes = *attr;
        library->ReleaseTLibAttr(attr);
    }
    if (SUCCEEDED(hr) && libraryOut)
        *libraryOut = library;
    else
        library->Release();
    return hr;
}

} // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_module = instance;
        DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}

STDAPI DllCanUnloadNow()
{
    return (g_objects == 0 && g_locks == 0) ? S_OK : S_FALSE;
}

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* out)
{
    if (!out)
        return E_POINTER;
    *out = nullptr;
    if (!IsEqualCLSID(rclsid, CLSID_pendix))
        return CLASS_E_CLASSNOTAVAILABLE;
    return g_factory.QueryInterface(riid, out);
}

STDAPI DllRegisterServer()
{
    const std::wstring path = ModulePath();
    WindowsDovletRegistry registry;
    if (path.empty() || !DovletRegisterClass(registry, DovletNarrow(path.c_str())))
        return SELFREG_E_CLASS;

    TLIBATTR attributes {};
    ITypeLib* library = nullptr;
    HRESULT hr = TypeLibraryAttributes(attributes, &library);
    if (FAILED(hr))
        return SELFREG_E_TYPELIB;
    hr = RegisterTypeLib(library, const_cast<wchar_t*>(path.c_str()), nullptr);
    library->Release();
    return SUCCEEDED(hr) ? S_OK : SELFREG_E_TYPELIB;
}

STDAPI DllUnregisterServer()
{
    WindowsDovletRegistry registry;
    const bool classGone = DovletUnregisterClass(registry);

    TLIBATTR attributes {};
    HRESULT hr = TypeLibraryAttributes(attributes, nullptr);
    if (SUCCEEDED(hr)) {
        hr = UnRegisterTypeLib(attributes.guid, attributes.wMajorVerNum, attributes.wMinorVerNum, attributes.lcid,
            attributes.syskind);
        // Not registered is as good as removed.
        if (hr == TYPE_E_REGISTRYACCESS || hr == TYPE_E_LIBNOTREGISTERED)
            hr = S_OK;
    }
    if (!classGone)
        return SELFREG_E_CLASS;
    return SUCCEEDED(hr) ? S_OK : SELFREG_E_TYPELIB;
}
