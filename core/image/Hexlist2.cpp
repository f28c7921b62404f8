#include "core/image/Hexlist2.h"

#include <algorithm>
#include <cstdio>

namespace {

std::string Hex8(int Addr)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08X", static_cast<unsigned>(static_cast<uint32_t>(Addr)));
    return buf;
}

[[noreturn]] void RangeError(const std::string& prefix, int Addr)
{
    throw EISPException(prefix + Hex8(Addr) + " out of range");
}

const char* const GetValueText = "THexList:GetValue:";
const char* const SetValueText = "Set Value of Address: ";
const char* const GetStatusText = "Get Status of Address: ";
const char* const SetStatusText = "Set Status of Address: ";

} // namespace

void THexList::SetSize(int Size)
{
    if (Size < 0)
        throw EISPException("Set Size of Image: " + std::to_string(Size) + " is negative");
    FData.assign(static_cast<size_t>(Size), Blank);
    SetAllStatus(ps_normal);
}

void THexList::SetAllStatus(TProgStatus Status)
{
    std::vector<TProgStatus>().swap(FStatus);
    FAllStatus = Status;
}

const std::vector<TProgStatus>& THexList::Status() const
{
    if (FStatus.size() != FData.size())
        FStatus.assign(FData.size(), FAllStatus);
    return FStatus;
}

uint8_t THexList::GetValue(int Addr) const
{
    if (static_cast<uint32_t>(Addr) >= FData.size())
        RangeError(GetValueText, Addr);
    return FData[static_cast<size_t>(Addr)];
}

void THexList::SetValue(int Addr, uint8_t Value)
{
    if (static_cast<uint32_t>(Addr) >= FData.size())
        RangeError(SetValueText, Addr);
    FData[static_cast<size_t>(Addr)] = Value;
}

TProgStatus THexList::GetStatus(int Addr) const
{
    if (static_cast<uint32_t>(Addr) >= FData.size())
        RangeError(GetStatusText, Addr);
    return FStatus.empty() ? FAllStatus : FStatus[static_cast<size_t>(Addr)];
}

void THexList::SetStatus(int Addr, TProgStatus Status)
{
    if (static_cast<uint32_t>(Addr) >= FData.size())
        RangeError(SetStatusText, Addr);
    if (FStatus.empty() && Status == FAllStatus)
        return;
    THexList::Status(); // one entry per address from now on
    FStatus[static_cast<size_t>(Addr)] = Status;
}

void THexList::Clear()
{
    std::fill(FData.begin(), FData.end(), Blank);
    SetAllStatus(ps_normal);
}

void THexList::MarkAllFailed() { SetAllStatus(ps_failed); }

void THexList::ClearVerifyMarks()
{
    auto unmarked = [](TProgStatus status) {
        status &= static_cast<TProgStatus>(~(ps_verified | ps_failed));
        return status == 0 ? static_cast<TProgStatus>(ps_normal) : status;
    };
    FAllStatus = unmarked(FAllStatus);
    for (TProgStatus& status : FStatus)
        status = unmarked(status);
}

int THexList::LastUsedLineEnd() const
{
    const int size = Size();
    for (int a = size - 1; a >= 0; --a)
        if (FData[static_cast<size_t>(a)] != Blank)
            return std::min(a | 15, size - 1);
    return size - 1;
}

int THexList::UsedSize() const
{
    for (int a = Size() - 1; a >= 0; --a)
        if (FData[static_cast<size_t>(a)] != 0xFF)
            return a + 1;
    return 0;
}

bool THexList::AllBlank() const
{
    return std::all_of(FData.begin(), FData.end(), [this](uint8_t b) { return b == Blank; });
}

namespace {

// Checks that [Offset, Offset+Length) lies inside 0..Size-1 (an empty range
// may start at Size). When it does not, Bad is the first address outside it.
bool RangeInside(int Offset, int Length, int Size, int& Bad)
{
    if (Offset < 0 || Offset > Size || Length < 0) {
        Bad = Offset;
        return false;
    }
    if (static_cast<long long>(Offset) + Length > Size) {
        Bad = Size;
        return false;
    }
    return true;
}

} // namespace

uint8_t* THexList::DataPtr(int Offset, int Length)
{
    int bad = 0;
    if (!RangeInside(Offset, Length, Size(), bad))
        RangeError(SetValueText, bad);
    return FData.data() + Offset;
}

const uint8_t* THexList::DataPtr(int Offset, int Length) const
{
    int bad = 0;
    if (!RangeInside(Offset, Length, Size(), bad))
        RangeError(GetValueText, bad);
    return FData.data() + Offset;
}
