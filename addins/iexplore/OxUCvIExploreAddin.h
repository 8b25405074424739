#pragma once

#include "OxUNativeHost.h"

#include <QJsonObject>
#include <QString>

// The browser host: the extension's button sends the address and title of
// the active tab of each visible window; each page is handed to the capture
// program and answered with the text of its box.

// The host as the browsers know it.
const TOxNativeHostSpec& CvIExploreHostSpec();
// The largest message the host reads: pages are addresses and titles.
constexpr qint64 OxCvIExploreFrameLimit = 1 << 20;

// Hands one page to the capture program: 0, or 87 "URL is empty", E_FAIL
// "Unable to determine Cv installation directory.", 2 "Unable to find
// IESaveToCv", or the start's failure; the text in errorText.
qint32 QueueUrl(const QString& caption, const QString& url, QString& errorText);
// The box text of a page's result.
QString QueueUrlBoxText(const QString& url, qint32 code, const QString& errorText);
// {"pages": [{"url", "title"}, …]} answered with {"results": [{"url",
// "code", "text"}, …], "code": the last page's code}.
QJsonObject HandleIExploreMessage(const QJsonObject& message);
