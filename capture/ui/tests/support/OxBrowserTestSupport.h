#pragma once

#include "OxBrowserHost.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

// Browser tests: the engine runs without its sandbox (tests run as root in
// CI) and shares its GL contexts; both are set before the application
// object exists, when this library is linked.

// Loads the URL and waits until the page has loaded (false on failure or
// after the patience).
bool OxLoadAndWait(TOxBrowserHost& host, const QUrl& url, int patienceMs = 60000);
// Runs code in the agent's world of the top frame and waits for its value.
QVariant OxRunInAgentWorld(TOxBrowserHost& host, const QString& code, int patienceMs = 30000);
// Clicks the middle of the page's element with the id as the mouse does;
// false when the page has no such element in view.
bool OxClickPageElement(TOxBrowserHost& host, const QString& id);
// The agent's answers, waited for; error takes the failure.
QJsonValue OxCollectAndWait(TOxBrowserHost& host, const QString& call, QString* error = nullptr);
TOxBrowserFramePtr OxWalkFramesAndWait(TOxBrowserHost& host, QString* error = nullptr);
std::shared_ptr<TOxDocumentSnapshot> OxSnapshotAndWait(TOxBrowserHost& host, QString* error = nullptr);

// Writes text into a file of the folder; answers its URL.
QUrl OxWriteTestFile(const QString& folder, const QString& name, const QByteArray& content);
// A small PNG of that size.
QByteArray OxTestPng(int width, int height);

// A part of a hand-made page archive.
struct TOxTestArchivePart {
    QString Url;
    QString ContentType;
    QByteArray Bytes;
};
// A page archive as the engine reads one (CR LF, multipart/related, each
// part base64): the first part is the page.
QByteArray OxTestArchive(const QList<TOxTestArchivePart>& parts);

// A shown window of one browser host and a temporary folder for its pages.
class TOxBrowserHostTest : public ::testing::Test {
protected:
    void SetUp() override;
    // The file written into the folder; answers its URL.
    QUrl File(const QString& name, const QByteArray& content);
    // Clicks at the point of the view until done holds (the engine takes
    // input only once its first frame is up); the clicks it took, 0 when
    // done never held.
    int ClickUntil(const QPoint& point, const std::function<bool()>& done);

    QTemporaryDir folder;
    std::unique_ptr<QWidget> form;
    TOxBrowserHost* host = nullptr;
};
