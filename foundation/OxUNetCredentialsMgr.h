#pragma once

#include "OxUEvent.h"
#include "OxUiThread.h"

#include <QString>

#include <functional>
#include <memory>
#include <mutex>

class QObject;
class TOxNetCredentialsMgr;

enum TOxNCAuthTargetType : quint8 { ncattServer = 0, ncattProxy = 1 };

// A prompt that a worker hands to the main thread.
struct TOxNCPromptRec {
    TOxNCAuthTargetType Target = ncattServer;
    QString Url;
    QString UserName; // in: the proposal; out: the answer
    QString Password; // in and out like the user name
    bool ShowRememberBox = false;
    bool RememberChecked = false; // in and out
    QObject* CentreOnControl = nullptr; // where the dialog is to appear
    bool Continue = false; // out: the user confirmed
};

// Asks the user on the main thread; continueFlag comes preset to true.
using TOxNetCredPromptEvent = std::function<void(TOxNetCredentialsMgr* sender, TOxNCAuthTargetType target,
    const QString& url, QString& userName, QString& password, bool showRemember, bool& rememberChecked,
    QObject* centreOnControl, bool& continueFlag)>;
// Hands over the remembered proxy credentials, both encrypted.
using TOxNetCredLoadCredentialsEvent
    = std::function<void(TOxNetCredentialsMgr* sender, QString& encryptedUserName, QString& encryptedPassword)>;
// Receives the remembered proxy credentials to keep, both encrypted.
using TOxNetCredStoreCredentialsEvent = std::function<void(
    TOxNetCredentialsMgr* sender, const QString& encryptedUserName, const QString& encryptedPassword)>;
using TOxNetCredNotifyEvent = std::function<void(TOxNetCredentialsMgr* sender)>;

// The one place where the program asks the user for the credentials of a web
// server or the HTTP proxy, and where it remembers the proxy credentials
// between runs. Create it on the main thread, which answers the prompts;
// workers that prompt wait for the answer, one after the other. The dialog
// and the storage belong to the shell's handlers; the remembered values
// leave the manager only encrypted (with the proxy credentials password of
// TOxBuiltInSecrets).
//
// A worker never waits past the end of the program: Shutdown (which the
// destructor runs) answers every waiting and every later prompt as cancelled.
class TOxNetCredentialsMgr {
public:
    static constexpr int ServerPromptMessage = WM_USER + 1;
    static constexpr int ProxyPromptMessage = WM_USER + 2;
    static constexpr int ProxyCredentialsChangedMessage = WM_USER + 3;
    static constexpr int StoreCredentialsMessage = WM_USER + 4;

    // Raises "There can only be one instance of TOxNetCredentialsMgr" while
    // another one exists.
    TOxNetCredentialsMgr();
    ~TOxNetCredentialsMgr();
    TOxNetCredentialsMgr(const TOxNetCredentialsMgr&) = delete;
    TOxNetCredentialsMgr& operator=(const TOxNetCredentialsMgr&) = delete;

    // The process-wide instance, or null.
    static TOxNetCredentialsMgr* Instance();

    // Set on the main thread before workers prompt.
    void SetOnPromptForCredentials(TOxNetCredPromptEvent event);
    void SetOnLoadCredentials(TOxNetCredLoadCredentialsEvent event);
    void SetOnStoreCredentials(TOxNetCredStoreCredentialsEvent event);
    void SetOnProxyCredentialsChanged(TOxNetCredNotifyEvent event);

    QString GetProxyUserName() const;
    QString GetProxyPassword() const;

    // Asks the load handler for the encrypted values and decrypts them; a
    // value that does not decrypt leaves its field empty.
    void LoadCredentials();
    // Encrypts both values (a new salt each time) and hands them to the store
    // handler; nothing is stored when either fails.
    void StoreCredentials();

    // True when the user confirmed. Without a prompt handler, after Shutdown
    // and when the wait ends otherwise the answer is false (cancelled).
    bool PromptForServerCredentials(const QString& url, QString& userName, QString& password, bool showRemember,
        bool& remember, QObject* centreOnControl);
    // The same for the proxy; a confirmed answer with remember checked
    // becomes the remembered proxy credentials, which are then stored.
    bool PromptForProxyCredentials(const QString& url, QString& userName, QString& password, bool showRemember,
        bool& remember, QObject* centreOnControl);

    // Releases every worker waiting for a prompt (answered as cancelled) and
    // refuses later prompts. Any thread.
    void Shutdown();

private:
    struct TPendingPrompt;

    bool Prompt(TOxNCAuthTargetType target, const QString& url, QString& userName, QString& password, bool showRemember,
        bool& remember, QObject* centreOnControl);
    qintptr HandleMessage(int message);
    void AnswerPendingPrompt();
    void CredentialsChanged();

    mutable std::recursive_mutex FCredentialsLock;
    QString FProxyUserName;
    QString FProxyPassword;

    // Lets one worker at a time have a prompt open.
    std::mutex FPromptLock;
    // Guards the pending prompt, the shut-down flag and the handlers.
    mutable std::mutex FStateLock;
    std::shared_ptr<TPendingPrompt> FPending;
    bool FShuttingDown = false;
    TOxEvent FAnswerEvent { true, false };

    TOxNetCredPromptEvent FOnPromptForCredentials;
    TOxNetCredLoadCredentialsEvent FOnLoadCredentials;
    TOxNetCredStoreCredentialsEvent FOnStoreCredentials;
    TOxNetCredNotifyEvent FOnProxyCredentialsChanged;

    std::unique_ptr<TOxMessageWindow> FWindow;
    TOxWindowHandle FWindowHandle;
};

// Forward to the process-wide manager; false when there is none. The HTTP
// layer is given these.
bool PromptServerCredentials(const QString& url, QString& userName, QString& password, bool showRemember,
    bool& remember, QObject* centreOnControl);
bool PromptProxyCredentials(const QString& url, QString& userName, QString& password, bool showRemember, bool& remember,
    QObject* centreOnControl);
