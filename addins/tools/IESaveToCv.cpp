// The capture program: turns one start into one entry of the capture queue.
// The item file is written whole and read back, then its name is appended to
// the list and synced, and only then is the content file deleted. Anything
// short of that exits non-zero with the reason on standard error, which the
// hosts pass on, and keeps the content file.
//
//   IESaveToCv -ItemType=1 -Flags=0 -AuxParam=0 -SrcApp="Internet Explorer"
//              -SrcRef=<url> -Caption="<title>"
//   IESaveToCv -ItemType=10 -Flags=1 -AuxParam=0 -SrcApp="Thunderbird"
//              -ContentFileExtn=eml -Caption="<subject>"
//              -ContentFilePath="<file>" -DeleteContentFile
//
// Exit codes: 0 queued, 1 bad options, 2 no data folder, 3 not queued.
#include "OxStringList.h"
#include "OxUAppFolders.h"
#include "OxUGetOpts.h"
#include "OxUToolsPath.h"
#include "OxUWexfileQueue.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUuid>

#include <cstdio>

namespace {

QString Unquoted(const QString& value)
{
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        return value.mid(1, value.size() - 2);
    return value;
}

// Only a regular file directly or deeper in the per-user temporary folder.
bool MayDelete(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.isSymLink())
        return false;
    const QString temp = QFileInfo(GetTmpDir()).canonicalFilePath();
    const QString file = info.canonicalFilePath();
    return !temp.isEmpty() && file.startsWith(temp + u'/');
}

int Fail(int code, const QString& text)
{
    std::fprintf(stderr, "IESaveToCv: %s\n", qPrintable(text));
    return code;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const TOxOptSpecifiers specifiers { { QStringLiteral("ItemType"), oakRequired }, { QStringLiteral("Flags"), oakRequired },
        { QStringLiteral("AuxParam"), oakRequired }, { QStringLiteral("SrcApp"), oakRequired },
        { QStringLiteral("SrcRef"), oakRequired }, { QStringLiteral("ContentFileExtn"), oakRequired },
        { QStringLiteral("Caption"), oakRequired }, { QStringLiteral("ContentFilePath"), oakRequired },
        { QStringLiteral("DeleteContentFile"), oakNone } };
    TOxGetOpts opts;
    opts.ShowErrors = false;
    TOxStringList options;
    TOxStringList plain;
    if (!opts.Parse(TOxGetOpts::ProcessArguments(), specifiers, &plain, &options))
        return Fail(1, opts.LastError());
    if (plain.GetCount() > 0)
        return Fail(1, QStringLiteral("Unexpected argument (%1)").arg(plain.Get(0)));
    const auto value = [&](const char* name) { return Unquoted(options.GetValue(QString::fromLatin1(name))); };
    bool ok = true;
    const auto number = [&](const char* name) {
        const QString text = value(name);
        if (text.isEmpty())
            return 0;
        bool good = false;
        const int n = text.toInt(&good);
        ok = ok && good;
        return n;
    };
    TOxWexfileHeader header;
    const int itemType = number("ItemType");
    header.ItemType = quint8(itemType);
    header.Flags = number("Flags");
    header.AuxParam = number("AuxParam");
    if (!ok || itemType < 0 || itemType > 255)
        return Fail(1, QStringLiteral("A number option is not a number."));
    header.SrcApp = value("SrcApp");
    header.SrcRef = value("SrcRef");
    header.Caption = value("Caption");
    header.ContentFileExtn = value("ContentFileExtn");
    const QString contentPath = value("ContentFilePath");
    const bool deleteContent = options.IndexOf(QStringLiteral("DeleteContentFile")) >= 0;
    if (!contentPath.isEmpty() && !QFileInfo(contentPath).isFile())
        return Fail(3, QStringLiteral("No content file \"%1\".").arg(contentPath));

    QString data;
    if (!GetAppFolder(afkDataFolder, data, true) || data.isEmpty())
        return Fail(2, QStringLiteral("No data folder."));
    const QString queue = JoinPath(data, OxWexfileQueueFolderName);
    if (!QFileInfo(queue).isDir() && !ForceDirectories(queue, true))
        return Fail(2, QStringLiteral("Cannot make \"%1\".").arg(queue));
    const QString name = QStringLiteral("%1-%2.wex")
                             .arg(QDateTime::currentMSecsSinceEpoch())
                             .arg(QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QString path = JoinPath(queue, name);
    const QString kept = contentPath.isEmpty()
        ? QString()
        : QStringLiteral(" \"%1\" was kept.").arg(QFileInfo(contentPath).fileName());
    try {
        WriteWexfile(path, header, {}, contentPath);
    } catch (const std::exception& error) {
        return Fail(3, QStringLiteral("The capture was not queued. %1%2").arg(QString::fromUtf8(error.what()), kept));
    }
    TOxWexfileList list(queue);
    // Other captures may be queued at the same moment: up to 30 seconds.
    list.Tries = 3000;
    if (!list.AppendQueueEntry(name)) {
        QFile::remove(path);
        return Fail(3,
            QStringLiteral(
                "The capture was not queued: the list \"%1\" could not take it (busy or the disk is full).%2")
                .arg(list.ListPath(), kept));
    }
    if (deleteContent && !contentPath.isEmpty()) {
        if (MayDelete(contentPath))
            QFile::remove(contentPath);
        else
            std::fprintf(
                stderr, "IESaveToCv: \"%s\" is not a file of the temporary folder; kept.\n", qPrintable(contentPath));
    }
    return 0;
}
