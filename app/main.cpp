#include "app/ProgramStart.h"

int main(int argc, char** argv)
{
    QueltaApplication app(argc, argv);
    return RunQuelta(app);
}
