#pragma once

#include "OxUNativeHost.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

// The mail host: the MailExtension sends the raw messages chosen in
// Thunderbird; each is written to a new private file in the per-user
// temporary folder and handed to the capture program, which queues it as an
// e-mail and deletes the file.

const TOxNativeHostSpec& CvThunderbirdHostSpec();
// Messages come whole, attachments included (base64 inside JSON), one
// message a frame: the extension never joins two in one.
constexpr qint64 OxCvThunderbirdFrameLimit = qint64(64) << 20;

// The message's subject: the header named in any case, folded lines joined,
// encoded words decoded, trimmed; empty when there is none or the file
// cannot be read.
QString ReadEmlSubject(const QString& path);
// 0 when the capture program queued the file, 1 without the main program's
// folder, 2 when the capture program could not be started, 3 when it ran
// but queued nothing. The folder comes from findFolder when given, else from
// GetCvInstallFolder. What went wrong goes to errorText when given.
using TOxFolderFinder = std::function<QString()>;
qint32 QueueEmlFile(const QString& path, const TOxFolderFinder& findFolder = {}, QString* errorText = nullptr);
// Every path is tried; the first result that is not 0, else 0. Each path's
// result goes to results when given.
qint32 SendFiles(const QStringList& paths, QList<qint32>* results = nullptr, const TOxFolderFinder& findFolder = {});
// A new file of mode 0600 in the per-user temporary folder holding the
// bytes; empty when it cannot be written.
QString WriteRawMessage(const QByteArray& bytes);
// {"messages": [{"raw": base64}, …]} answered with {"result", "results",
// "texts"} (texts: why each message was not queued, empty when it was); no
// temporary file is left behind.
QJsonObject HandleThunderbirdMessage(const QJsonObject& message);
