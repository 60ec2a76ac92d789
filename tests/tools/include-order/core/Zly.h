#pragma once

// A core header that reaches up into the main window: the include-order check must refuse it.
#include "app/Unit_Glowne.h"
