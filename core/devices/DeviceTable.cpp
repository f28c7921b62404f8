// The device table: filled in by the table builder.
#include "core/devices/DeviceObj.h"

void TDeviceList::BuildDeviceTable()
{
}
