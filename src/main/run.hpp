// The run flow: banner, main menu, and the one path the user's choice picks.
#pragma once

// One whole run on the attached console, banner to end.
void run_tavik();
