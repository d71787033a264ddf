#include "engine/OpenTypeObj.h"
