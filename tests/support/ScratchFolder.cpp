/*
 * Makes a temporary folder refuse files, through permissions for a normal user and a mounted tmpfs
 * for root, and fills a file system until a single byte no longer fits.
 */
#include "ScratchFolder.h"

#include <QDir>
#include <QFile>
#include <QProcess>

#include <unistd.h>

ScratchFolder::~ScratchFolder()
{
    // Unmounts before the members go, since the temporary folder can't be removed while something
    // is mounted on it.
    if (mounted)
        QProcess::execute(QStringLiteral("umount"), {path()});
}

bool ScratchFolder::makeReadOnly()
{
    if (geteuid() == 0)
        return mount(QStringLiteral("ro"));
    return QFile::setPermissions(path(), QFile::ReadOwner | QFile::ExeOwner);
}

bool ScratchFolder::mount(const QString &options)
{
    return mounted = QProcess::execute(QStringLiteral("mount"), {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                                                                 options, QStringLiteral("tmpfs"), path()}) == 0;
}

bool fill(const QString &folder)
{
    QFile filler(QDir(folder).filePath(QStringLiteral("filler")));
    if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    const QByteArray block(4096, 'f');
    while (filler.write(block) == block.size()) {
    }
    // Single bytes take up whatever room was too small for a whole block.
    while (filler.write("f", 1) == 1) {
    }
    return filler.size() > 0;
}
