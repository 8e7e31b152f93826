#pragma once

#include <optional>
#include <vector>

class QProcessEnvironment;
class QString;

// Everything the program sets for the whole process lives here, in two steps.

// Before the application object exists: environment, attributes, graphics, settings paths,
// message filter, accessibility and the web engine's switches. Returns the command line to
// build the application with (the engine reads its switches there).
std::vector<char *> prepareProcess(int argc, char *argv[]);

// Once the application object exists, before any window: names, icon, translations and the
// accessible interfaces that replace Qt's own.
void prepareApplication();

// The environment the program was started with, before prepareProcess changed it, less the
// desktop's startup token: what the programs it starts get.
const QProcessEnvironment &userEnvironment();

// Replaces the process with a new start of the program, with the command line and the
// environment it was started with, handing it the lookup to make once it is up; returns only
// when that fails.
void startProgramAgain(char *argv[], const QString &lookup);

// The lookup that the start before this one handed over, when it started the program again.
const std::optional<QString> &handedLookup();
