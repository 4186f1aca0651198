#include "viewer/ViewerPage.h"
