#pragma once
// The platform Relvo runs on: real files, console, message boxes (standard
// error on systems without a desktop message box) and process start.

#include "bridge/RelvoCore.h"

#include <memory>

std::unique_ptr<RelvoPlatform> MakeSystemRelvoPlatform();
