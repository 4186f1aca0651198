// Empty resource table until the artwork lands.
#include "platform/Platform.h"

const ResourceEntry programResources[] = {{0, 0, 0, 0, nullptr, nullptr, nullptr}};
const int programResourceCount = 0;
