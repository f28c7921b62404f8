#include "app/ErrorLines.h"

#include "core/base/ISPDefs.h"
#include "core/usb/Pendix_d.h"

namespace {
TErrorLine Line(std::string text, std::string hint, std::string message,
                TErrorFollowUp followUp = TErrorFollowUp::None)
{
    return TErrorLine{std::move(text), std::move(hint), followUp, std::move(message)};
}
}  // namespace

TErrorLine ErrorLineFor(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EISPException& e) {
        if (!e.HardwareName.empty())
            return Line(e.HardwareName + ": " + e.Message, e.Advice, e.Message);
        return Line(e.Message, {}, e.Message);
    } catch (const EAbortOp& e) {
        return Line("Operation Cancelled by user", {}, e.Message);
    } catch (const EVerifyError& e) {
        return Line(e.Message, VerifyErrorHint, e.Message);
    } catch (const ETargetNotFound& e) {
        return Line(e.Message, {}, e.Message);
    } catch (const EFirmwareMisMatch& e) {
        return Line("Firmware Update Required", {}, e.Message, TErrorFollowUp::FirmwareQuestion);
    } catch (const EAbort& e) {
        return Line({}, {}, e.Message, TErrorFollowUp::Silent);
    } catch (const std::exception& e) {
        return Line(std::string("Error: ") + e.what(), {}, e.what(), TErrorFollowUp::ErrorBox);
    } catch (...) {
        return Line("Error: Unknown error", {}, "Unknown error", TErrorFollowUp::ErrorBox);
    }
}
