// The power calculation, item 5 of the intermediate menu.
#pragma once

// Reads a base and a count and writes the base raised to that power by
// repeated multiplication, wrapped to 32 bits; then the closing wait.
void run_power_calculation();
