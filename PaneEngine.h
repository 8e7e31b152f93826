#pragma once

#include <vector>

// Settles, before the application object exists, how the QR pane's web engine runs, and
// returns the command line to build the application with (the engine reads its switches there).
std::vector<char *> preparePaneEngine(int argc, char *argv[]);
