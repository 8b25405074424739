#pragma once

#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class QWebChannel;
class QWebEnginePage;

// The web channel's object in the page: what the agent of the top frame
// sends back. Only the agent's application world sees the channel.
class TOxPageAgentBridge : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    Q_INVOKABLE void deliver(int id, const QString& json);
    Q_INVOKABLE void documentEvent(const QString& path, const QString& name);
    // The same with what the agent tells of the event (JSON: targetId, targetTag).
    Q_INVOKABLE void documentEventDetail(const QString& path, const QString& name, const QString& json);
    Q_INVOKABLE void agentReady(const QString& url);

Q_SIGNALS:
    void Delivered(int id, const QString& json);
    void DocumentEvent(const QString& path, const QString& name, const QJsonObject& detail);
    void AgentReady(const QString& url);
};

// The program's side of the page agent (OxPageAgent.js), a script that runs
// in the application world of every frame of the page. A request names a
// call of the agent; the answer arrives later, on the UI thread, through
// the callback: the value, or an error text (the value then undefined).
class TOxPageAgent : public QObject {
    Q_OBJECT
public:
    using TOxAgentAnswer = std::function<void(const QJsonValue& value, const QString& error)>;

    // Installs the agent's script and the channel in the page.
    explicit TOxPageAgent(QWebEnginePage* page, QObject* parent = nullptr);
    ~TOxPageAgent() override;

    // The call on every document of the frame tree. The value is the tree:
    // {url, path, reachable, error, result, frames: [...]}; a frame whose
    // document the agent cannot reach has reachable false and why in error.
    void Collect(const QString& call, const QJsonObject& arguments, TOxAgentAnswer answer);
    // The call on the document of the frame at path (indexes of frame and
    // iframe elements in document order, from the top document).
    void Route(const QString& call, const QJsonObject& arguments, const QList<int>& path, TOxAgentAnswer answer);

    // A request without an answer in this time fails (the page went away).
    int PatienceMs = 30000;
    // The error of a request made before the agent has connected in the
    // page's current document (it may yet connect).
    static QString NoAgentError() { return QStringLiteral("The page has no agent to answer"); }

    // A document event: the frame's path ("" for the top, "0/1", ...), the
    // event's name and what the page told of it ({targetId, targetTag}, the
    // element it happened on; page text, never trusted for more).
    std::function<void(const QString& path, const QString& name, const QJsonObject& detail)> OnDocumentEvent;

    // The source of the agent's script (the channel's client included).
    static QString ScriptSource();

private:
    void Request(const QString& method, const QString& call, const QJsonObject& arguments, const QList<int>* path,
        TOxAgentAnswer answer);
    void Answer(int id, const QJsonValue& value, const QString& error);
    void Delivered(int id, const QString& json);

    QWebEnginePage* FPage;
    QWebChannel* FChannel;
    TOxPageAgentBridge* FBridge;
    QHash<int, TOxAgentAnswer> FPending;
    int FNextId = 1;
};
