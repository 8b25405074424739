#pragma once

#include <QByteArray>
#include <QString>

// The body of a repository server's answer to the service-information
// request: success, then the record with the given id and version.
QByteArray OxServiceInfoAnswer(const QString& repositoryId, const QString& version);
