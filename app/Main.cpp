// The run-time start-up: the device parses its command line and calls AppMain.
#include "app/Shell.h"

int main(int argc, char** argv)
{
    return RunDevice(argc, argv, AppMain);
}
