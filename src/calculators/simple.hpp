// The simple calculation: one of the four operations on two 32-bit integers.
#pragma once

// The simple menu and at most one calculation; returns when the run is to end.
void run_simple_calculation();
