/*
 * Keeps the attachment copies of a post editor on disk. NewFolder makes a folder and points
 * FCurrent at it, AddFile and RemoveFile work in that folder alone, and RemoveAll, which the
 * destructor calls too, deletes the folders recorded in FMade. Before the first NewFolder, and
 * after RemoveAll, adding and removing just return false.
 */
#include "OxUDiscAttFolders.h"

#include "OxUCvServices.h"
#include "OxUToolsText.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

TOxDiscAttFolders::TOxDiscAttFolders(const QString& tempRoot)
    : FRoot(QDir(tempRoot).filePath(QStringLiteral("TempAttFiles")))
{
}

TOxDiscAttFolders::~TOxDiscAttFolders()
{
    RemoveAll();
}

QString TOxDiscAttFolders::NewFolder()
{
    const QString folder = QDir(FRoot).filePath(NewGUIDString());
    if (!QDir().mkpath(folder))
        throw EOxCmdHException(QStringLiteral("OxFormPostEditor: Error creating directory \"%1\"").arg(folder), 10001);
    FMade << folder;
    FCurrent = folder;
    return folder;
}

bool TOxDiscAttFolders::AddFile(const QString& path, QString& error)
{
    const QFileInfo source(path);
    // error is left untouched here, so false without a text means there was nothing to copy or no
    // current folder.
    if (!source.exists() || FCurrent.isEmpty())
        return false;
    const QString target = QDir(FCurrent).filePath(source.fileName());
    // QFile::copy never replaces a file that is there.
    QFile file(path);
    if (!file.copy(target)) {
        error = QFile::exists(target) ? QStringLiteral("The file \"%1\" exists.").arg(target) : file.errorString();
        return false;
    }
    return true;
}

bool TOxDiscAttFolders::RemoveFile(const QString& name)
{
    return !FCurrent.isEmpty() && QFile::remove(QDir(FCurrent).filePath(QFileInfo(name).fileName()));
}

void TOxDiscAttFolders::RemoveAll()
{
    for (const QString& folder : std::as_const(FMade))
        QDir(folder).removeRecursively();
    FMade.clear();
    FCurrent.clear();
}
