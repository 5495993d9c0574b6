#pragma once
#include "high/Top.h"
#include "low/Own.h"
