#include "platform/Internal.h"
