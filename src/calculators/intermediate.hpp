// The intermediate calculation: single-precision arithmetic and integer powers.
#pragma once

// The intermediate menu and at most one calculation; returns when the run is to end.
void run_intermediate_calculation();
