// The run flow: banner, main menu, and the one path the user's choice picks.
#pragma once

// One whole run on the attached console, banner to end.
void run_tavik();

// The start-up banner; does not wait.
void show_banner();
// The hidden credits path: the invalid-choice note, a wait, the credits, a wait.
void show_credits();
