// The four configuration bytes of an AVR device as the editors and their
// callers name them.
#pragma once

enum class TFuseByte { Low, Extended, High, Lock };
