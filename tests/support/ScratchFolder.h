#pragma once

#include <QString>
#include <QTemporaryDir>

// A folder of the test's own that can be made to refuse files. Root writes through
// permissions, so for root only a small file system mounted over it does that.
class ScratchFolder
{
public:
    ~ScratchFolder();
    QString path() const { return scratch.path(); }
    bool makeReadOnly();
    // Needs root.
    bool makeSmall(const QString &size) { return mount(QStringLiteral("size=") + size); }

private:
    bool mount(const QString &options);
    QTemporaryDir scratch;
    bool mounted = false;
};

// Why a test that needs a small file system skips for a normal user.
constexpr char smallNeedsRoot[] = "a small file system to fill needs root to mount";

// Fills the file system that holds the folder, to the last byte.
bool fill(const QString &folder);
