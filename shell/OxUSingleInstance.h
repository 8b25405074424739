#pragma once

#include "OxUGetOpts.h"

#include <QLockFile>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QLocalServer;
class QLocalSocket;
class TDMLocators;

// One running program per user: the first start holds a lock file in the
// user's runtime folder and listens on a local socket that only the user can
// reach; a later start writes its parameter value to "ExeParam" in the
// settings store and hands the kind and flags over through the socket,
// waiting until the running program has handled them.
class TOxSingleInstance : public QObject {
    Q_OBJECT

public:
    // Serves one hand-over on the UI thread; the value comes from "ExeParam".
    using THandoverEvent = std::function<void(quint8 kind, quint32 flags, const QString& value)>;

    explicit TOxSingleInstance(TDMLocators& locators, QObject* owner = nullptr);
    ~TOxSingleInstance() override;

    // The folder of the lock file and the socket (mode 0700).
    static QString InstanceFolder();
    static QString SocketPath();

    // True when this process is now the running instance.
    bool TryBecomeFirst();
    // Stops listening and releases the lock, so a program started after this
    // becomes the running instance.
    void Release();
    THandoverEvent OnHandover;

    // The second start's side; false when no running instance answered.
    static bool ActivateRunningInstance(TDMLocators& locators, const TOxParamStruc& params, bool paramsValid);

    // The message format, shared by both sides.
    static QByteArray HandoverMessage(quint8 kind, quint32 flags);
    // False for anything but a well-formed message with a known kind and flags.
    static bool ParseHandoverMessage(const QByteArray& message, quint8& kind, quint32& flags);

private:
    void NewConnection();
    void Serve(QLocalSocket* socket);

    TDMLocators& FLocators;
    std::unique_ptr<QLockFile> FLock;
    QLocalServer* FServer = nullptr;
};

// Reads and writes "ExeParam" under the Parameters locator's key.
bool WriteExeParam(TDMLocators& locators, const QString& value);
QString ReadExeParam(TDMLocators& locators);
