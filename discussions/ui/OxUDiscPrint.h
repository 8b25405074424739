#pragma once

#include <QString>
#include <QWebEngineUrlRequestInterceptor>

#include <functional>

class QPrinter;
class QWidget;

// Article HTML is written by strangers: only the page itself, inline data and
// the post's own pictures are loaded.
class TOxPostPageInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    TOxPostPageInterceptor(const QString& pictureFolder, QObject* parent);
    void SetPictureFolder(const QString& pictureFolder);
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

private:
    QString FFolder;
};

// Prints a post's page (header block, two line breaks, the post's HTML) in a
// view of its own that is never shown: scripts off, nothing loaded from the
// network, local files only from the post's picture folder. done runs once
// with whether it printed.
void OxPrintPostPage(const QString& headerHtml, const QString& bodyHtml, const QString& pictureFolder,
    QPrinter* printer, QWidget* owner, const std::function<void(bool ok)>& done);
