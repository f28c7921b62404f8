#include "core/devices/DeviceObj.h"

#include <stdexcept>
#include <string>

namespace {

const TFuseInfo FuseInfoTable[] = {
    {'A', "CKSEL0", "Clock select bit 0."},
};

} // namespace

int TFuseInfoList::Count()
{
    return static_cast<int>(std::size(FuseInfoTable));
}

const TFuseInfo& TFuseInfoList::Items(int index)
{
    if (index < 0 || index >= Count())
        throw std::out_of_range("Fuse bit index " + std::to_string(index) + " out of range");
    return FuseInfoTable[index];
}

const TFuseInfo* TFuseInfoList::Find(char letter)
{
    for (const TFuseInfo& info : FuseInfoTable)
        if (info.Letter == letter)
            return &info;
    return nullptr;
}
