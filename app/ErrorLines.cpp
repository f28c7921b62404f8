#include "app/ErrorLines.h"

#include "core/base/ISPDefs.h"

TErrorLine ErrorLineFor(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const EISPException& e) {
        if (!e.HardwareName.empty())
            return {e.HardwareName + ": " + e.Message, e.Advice};
        return {e.Message, {}};
    } catch (const EAbortOp&) {
        return {"Operation Cancelled by user", {}};
    } catch (const EVerifyError& e) {
        return {e.Message, VerifyErrorHint};
    } catch (const ETargetNotFound& e) {
        return {e.Message, {}};
    } catch (const EFirmwareMisMatch&) {
        return {"Firmware Update Required", {}, TErrorFollowUp::FirmwareQuestion};
    } catch (const std::exception& e) {
        return {std::string("Error: ") + e.what(), {}, TErrorFollowUp::ErrorBox};
    } catch (...) {
        return {"Error: Unknown error", {}, TErrorFollowUp::ErrorBox};
    }
}
