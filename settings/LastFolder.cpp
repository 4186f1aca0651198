#include "settings/LastFolder.h"
