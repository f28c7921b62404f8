// Auto-program steps for the tests: the steps listed checked, the rest not.
#pragma once

#include <initializer_list>

#include "app/project/AutoProgramSteps.h"

inline TAutoProgramSteps StepsOf(std::initializer_list<int> on)
{
    TAutoProgramSteps steps{};
    for (int i : on)
        steps[i] = true;
    return steps;
}
