#pragma once

#include <vector>

// GNOME's proxy setting, which the engine does not read itself, handed to it as engine
// switches. Only on GNOME, only when the environment names no proxy (it wins, as it does
// for the engine elsewhere), and only what can be read: otherwise there are none.
class DesktopProxy
{
public:
    // The switches, in storage that lasts as long as the process.
    static std::vector<char *> engineSwitches();
};
