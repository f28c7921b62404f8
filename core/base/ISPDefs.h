// Shared definitions of the programming core: the exception family,
// the byte-status set of memory images and the settings root.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

// The base of every exception the system raises itself: a message and a help context.
class Exception : public std::exception {
public:
    explicit Exception(std::string message, int helpContext = 0)
        : Message(std::move(message)), HelpContext(helpContext) {}
    const char* what() const noexcept override { return Message.c_str(); }

    std::string Message;
    int HelpContext = 0;
};

// A failure of a programmer driver or of the programming core (also a memory
// image's range error). HardwareName names the programmer type that failed,
// Advice is one line shown to the user beside the message.
class EISPException : public Exception {
public:
    EISPException(std::string message, std::string hardwareName = {}, std::string advice = {})
        : Exception(std::move(message)), HardwareName(std::move(hardwareName)), Advice(std::move(advice)) {}

    std::string HardwareName;
    std::string Advice;
};

#define QUELTA_PLAIN_EXCEPTION(Name)                                   \
    class Name : public Exception {                                    \
    public:                                                            \
        explicit Name(std::string message) : Exception(std::move(message)) {} \
    };

QUELTA_PLAIN_EXCEPTION(EBadPort)          // parallel port missing or in use
QUELTA_PLAIN_EXCEPTION(EFirmwareMisMatch) // programmer firmware differs from the expected one
QUELTA_PLAIN_EXCEPTION(EAbortOp)          // the user aborted the running operation
QUELTA_PLAIN_EXCEPTION(ETargetNotFound)   // the target device does not answer
QUELTA_PLAIN_EXCEPTION(EVerifyError)      // a read-back value differs from what was written
QUELTA_PLAIN_EXCEPTION(EBadCheckSum)      // the programmer reported a bad checksum

#undef QUELTA_PLAIN_EXCEPTION

// Status of one byte of a memory image; a set of these flags.
enum TProgStatusFlag : uint8_t {
    ps_normal = 1,
    ps_programmed = 2,
    ps_verified = 4,
    ps_failed = 8,
    ps_read = 16,
};
using TProgStatus = uint8_t;

// A count with its noun: "1 error", "2 errors", "0 errors".
inline std::string CountedText(long long count, const std::string& noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// The program's settings root, as a registry path. On this platform the
// "registry" is a folder tree of INI files below the user's config folder.
inline const std::string RegistryRoot = "Software\\zarvo\\QUELTA";
#include "core/base/Settings.h"
