#include "imaging/ImageLoad.h"
