#pragma once

#include <QString>

// Application-wide look. Styles are Qt style sheets compiled into the program
// as resources of type VCLSTYLE, named after the style without blanks, in capitals.
class TStyleManager
{
public:
    // Applies the named style to the whole application. When it is not there,
    // optionally says so in a message box; the plain look stays in place.
    static bool TrySetStyle(const QString &name, bool showErrorDialog = true);
};
