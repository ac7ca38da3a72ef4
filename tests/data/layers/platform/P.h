#pragma once
// Platform code may not reach above platform/.
#include "b/B.h"
