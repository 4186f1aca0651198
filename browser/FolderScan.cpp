#include "browser/FolderScan.h"
