/*
 * Sends calls to the agent script in a page and hands each answer to the callback that waits for
 * it. Request stores the callback under a new id and runs a line of script; the reply comes back
 * through the bridge's deliver, is parsed in Delivered and ends in Answer. Answer takes the
 * callback out of FPending, so the first of reply, refusal, timeout and destruction settles a
 * request and later ones find nothing.
 */
#include "OxPageAgent.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QTimer>
#include <QWebChannel>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace {

const QString AgentScriptName = QStringLiteral("corvelle-page-agent");

// A missing resource ends the program through qFatal, so callers get no error to handle.
QString ReadResource(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("The resource %s is missing from the program", qPrintable(path));
    return QString::fromUtf8(file.readAll());
}

QString JsonText(const QJsonValue& value)
{
    // A bare value has no document of its own: wrap it and cut the wrapper.
    const QByteArray text = QJsonDocument(QJsonArray { value }).toJson(QJsonDocument::Compact);
    // For the text x the document is ["x"], five characters; three from index 1 leave "x", quoted
    // and escaped as a script literal. This relies on the compact format, which adds no line
    // breaks.
    return QString::fromUtf8(text.mid(1, text.size() - 2));
}

} // namespace

void TOxPageAgentBridge::deliver(int id, const QString& json)
{
    Q_EMIT Delivered(id, json);
}

void TOxPageAgentBridge::documentEvent(const QString& path, const QString& name)
{
    Q_EMIT DocumentEvent(path, name, QJsonObject());
}

void TOxPageAgentBridge::documentEventDetail(const QString& path, const QString& name, const QString& json)
{
    // A detail that is not an object tells nothing; the event still counts.
    Q_EMIT DocumentEvent(path, name, QJsonDocument::fromJson(json.toUtf8()).object());
}

void TOxPageAgentBridge::agentReady(const QString& url)
{
    Q_EMIT AgentReady(url);
}

TOxPageAgent::TOxPageAgent(QWebEnginePage* page, QObject* parent)
    : QObject(parent)
    , FPage(page)
    , FChannel(new QWebChannel(this))
    , FBridge(new TOxPageAgentBridge(this))
{
    // The page's side of the channel finds the bridge under this name.
    FChannel->registerObject(QStringLiteral("corvelleAgentBridge"), FBridge);
    // The channel's transport exists only in the world named here, so the
    // page's own scripts never see it.
    FPage->setWebChannel(FChannel, QWebEngineScript::ApplicationWorld);
    QWebEngineScript script;
    script.setName(AgentScriptName);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    // At document creation the agent is in place before the page's content is parsed, and each new
    // document gets it again.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(true);
    script.setSourceCode(ScriptSource());
    FPage->scripts().insert(script);
    connect(FBridge, &TOxPageAgentBridge::Delivered, this, &TOxPageAgent::Delivered);
    // The handler is looked up at each event, so it may be set, replaced or cleared at any time
    // after construction.
    connect(FBridge, &TOxPageAgentBridge::DocumentEvent, this,
        [this](const QString& path, const QString& name, const QJsonObject& detail) {
            if (OnDocumentEvent)
                OnDocumentEvent(path, name, detail);
        });
}

TOxPageAgent::~TOxPageAgent()
{
    // Whoever still waits learns that no answer will come.
    const QList<int> ids = FPending.keys();
    // The loop runs over a copy of the keys, because Answer removes entries from FPending.
    for (int id : ids)
        Answer(id, QJsonValue::Undefined, QStringLiteral("The page agent has gone"));
}

QString TOxPageAgent::ScriptSource()
{
    static const QString source = ReadResource(QStringLiteral(":/qtwebchannel/qwebchannel.js")) + QLatin1Char('\n')
        + ReadResource(QStringLiteral(":/corvelle/OxPageAgent.js"));
    return source;
}

void TOxPageAgent::Collect(const QString& call, const QJsonObject& arguments, TOxAgentAnswer answer)
{
    Request(QStringLiteral("collect"), call, arguments, nullptr, std::move(answer));
}

void TOxPageAgent::Route(
    const QString& call, const QJsonObject& arguments, const QList<int>& path, TOxAgentAnswer answer)
{
    Request(QStringLiteral("route"), call, arguments, &path, std::move(answer));
}

void TOxPageAgent::Request(const QString& method, const QString& call, const QJsonObject& arguments,
    const QList<int>* path, TOxAgentAnswer answer)
{
    const int id = FNextId++;
    // The callback is stored before the script runs, so that an answer always finds it.
    FPending.insert(id, std::move(answer));
    // For route with id 7 and path {0, 1} the call ends up as route(7, "name", {...}, [0,1]). The
    // last two texts go in through one arg call, so a %1 inside them is not taken for a place
    // marker.
    QString code = QStringLiteral("window.__oxCorvelleAgent ? window.__oxCorvelleAgent.%1(%2, %3, %4")
                       .arg(method)
                       .arg(id)
                       .arg(JsonText(call), JsonText(arguments));
    if (path) {
        QJsonArray indexes;
        for (int index : *path)
            indexes.append(index);
        code += QStringLiteral(", ") + JsonText(indexes);
    }
    code += QStringLiteral(") : false");
    // The result may arrive after this object has gone, hence the guarded pointer. A false result
    // fails the request at once instead of after PatienceMs; a true one only means that the answer
    // will come through the channel.
    QPointer<TOxPageAgent> self(this);
    FPage->runJavaScript(code, QWebEngineScript::ApplicationWorld, [self, id](const QVariant& taken) {
        if (self && !taken.toBool())
            self->Answer(id, QJsonValue::Undefined, NoAgentError());
    });
    // The timer is not stopped by an answer; it then finds no callback under the id. Ids count
    // upwards, so a late timer does not hit a newer request.
    QTimer::singleShot(PatienceMs, this,
        [this, id] { Answer(id, QJsonValue::Undefined, QStringLiteral("The page agent did not answer in time")); });
}

void TOxPageAgent::Answer(int id, const QJsonValue& value, const QString& error)
{
    const TOxAgentAnswer answer = FPending.take(id);
    if (answer)
        answer(value, error);
}

// {"ok": true, "value": 3} gives the callback 3 and an empty error; a reply without a true ok
// gives undefined and the reply's error text.
void TOxPageAgent::Delivered(int id, const QString& json)
{
    QJsonParseError parseError;
    const QJsonObject reply = QJsonDocument::fromJson(json.toUtf8(), &parseError).object();
    if (parseError.error != QJsonParseError::NoError)
        Answer(id, QJsonValue::Undefined,
            QStringLiteral("The page agent's answer is not JSON: ") + parseError.errorString());
    else if (reply.value(QStringLiteral("ok")).toBool())
        Answer(id, reply.value(QStringLiteral("value")), QString());
    else
        Answer(id, QJsonValue::Undefined, reply.value(QStringLiteral("error")).toString());
}
#include "moc_OxPageAgent.cpp"
