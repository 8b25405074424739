#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <functional>

class QObject;

// The bytes behind an address of a shown page, fetched beside the UI thread
// and handed to done on it (never while the call runs): a local file is
// read, a data: address decoded, http and https fetched with the program's
// own client (with the credentials given, sent only after the server's
// challenge); any other scheme fails. Nothing is handed on once the owner
// is gone.
void OxFetchPageUrl(QObject* owner, const QUrl& url, const QString& userName, const QString& password,
    std::function<void(const QByteArray& body, bool ok)> done);
