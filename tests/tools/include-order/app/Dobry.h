#pragma once

// The main window may include every folder below it.
#include "core/Stanowisko.h"
#include "platform/db/Database.h"
