#pragma once
// Runs a check with the SSE2 rows, then with the AVX2 rows where this
// processor has them, and leaves the rows as the processor level chose.
#include <gtest/gtest.h>

#include "graphics/software_drawer/YBlendRowsAvx2.h"

template <class Check>
void AtEveryRowLevel(Check check) {
    for (const bool avx2 : {false, true}) {
        blend::avx2::SetAvx2RowsForTesting(avx2);
        SCOPED_TRACE(avx2 ? "AVX2 rows where present" : "SSE2 rows");
        check();
    }
    blend::avx2::SetAvx2RowsForTesting(true);
}
