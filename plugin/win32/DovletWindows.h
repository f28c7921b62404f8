#pragma once
// Dovlet's bindings to Windows: UTF-8/UTF-16 conversion, the registry and
// starting the bridge.

#include "plugin/DovletCore.h"

#include <windows.h>

std::wstring DovletWiden(const std::string& text);
std::string DovletNarrow(const wchar_t* text, int length = -1);

// The Windows registry (HKEY_CLASSES_ROOT and HKEY_CURRENT_USER).
class WindowsDovletRegistry : public DovletRegistry {
public:
    bool CreateKey(Root root, const std::string& key) override;
    bool SetText(Root root, const std::string& key, const std::string& name, const std::string& value) override;
    bool DeleteTree(Root root, const std::string& key) override;
    ReadResult ReadText(Root root, const std::string& key, const std::string& name, std::size_t bufferChars,
        std::string& value) override;
};

// GetShortPathNameW and CreateProcessW.
class WindowsDovletSystem : public DovletSystem {
public:
    std::optional<std::string> ShortPath(const std::string& folder) override;
    bool StartHidden(const DovletBridgeCommand& command) override;
};
