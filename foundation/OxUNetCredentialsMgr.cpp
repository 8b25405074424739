/*
 * Keeps the proxy user name and password, and asks for server or proxy credentials through
 * handlers the application sets. A prompt on the main thread calls the handler directly; a worker
 * publishes its request in FPending, posts a message to the window and waits on FAnswerEvent until
 * AnswerPendingPrompt fills in the result. Confirmed proxy credentials that are to be remembered
 * are kept, encrypted for the store handler and announced. FStateLock covers handlers, pending
 * request and shutdown flag, FCredentialsLock the stored pair. The free functions reach the single
 * manager through TOxInstanceUse, and its destructor waits for them.
 */
#include "OxUNetCredentialsMgr.h"

#include "OxUCryptService.h"
#include "OxUExceptions.h"
#include "OxUHostInfo.h"

#include <condition_variable>

namespace {

// Passed to both encryption and decryption. The two must agree, or values stored earlier can no
// longer be read back.
constexpr quint32 credentialsSaltLength = 64;

// Guards gInstance and gCallsInFlight together; gCallsDone signals that the count has dropped to
// zero.
std::mutex gInstanceLock;
std::condition_variable gCallsDone;
TOxNetCredentialsMgr* gInstance = nullptr;
int gCallsInFlight = 0;

// Keeps the process-wide manager alive for one forwarded call.
class TOxInstanceUse {
public:
    TOxInstanceUse()
    {
        // Lookup and count happen under one lock. The manager's destructor therefore either sees
        // this call in the count, or has cleared gInstance first and the call gets null.
        std::lock_guard lock(gInstanceLock);
        FManager = gInstance;
        if (FManager)
            ++gCallsInFlight;
    }
    ~TOxInstanceUse()
    {
        // Without a manager nothing was counted, so nothing may be taken off.
        if (!FManager)
            return;
        std::lock_guard lock(gInstanceLock);
        if (--gCallsInFlight == 0)
            gCallsDone.notify_all();
    }
    TOxNetCredentialsMgr* Manager() const { return FManager; }

private:
    TOxNetCredentialsMgr* FManager;
};

// Loading and storing share this setup because decryption needs the very settings used to encrypt.
// A change here makes credentials that are already stored unreadable, and LoadCredentials then
// yields empty strings.
void PrepareCredentialsService(TOxCryptService& service)
{
    service.SetProviderName(QString::fromLatin1(MS_ENHANCED_PROV));
    service.SetHashAlgorithm(CALG_MD5);
    service.SetCryptAlgorithm(CALG_RC2);
    service.SetUseKeyContainer(false);
    service.SetBase64LineLength(0);
    service.SetPassword(TOxBuiltInSecrets::ProxyCredentialsPassword());
    service.Init();
}

} // namespace

// One worker's request, held by shared pointers so that it lives on while either thread still uses
// it. Answered tells a real answer from a wake-up by Shutdown or a message that could not be
// posted.
struct TOxNetCredentialsMgr::TPendingPrompt {
    TOxNCPromptRec Record;
    bool Answered = false;
};

TOxNetCredentialsMgr::TOxNetCredentialsMgr()
{
    {
        std::lock_guard lock(gInstanceLock);
        if (gInstance)
            throw Exception(QStringLiteral("There can only be one instance of TOxNetCredentialsMgr"));
        gInstance = this;
    }
    // Workers post through FWindowHandle; the messages come back in HandleMessage.
    FWindow
        = std::make_unique<TOxMessageWindow>([this](int message, quintptr, qintptr) { return HandleMessage(message); });
    FWindowHandle = FWindow->Handle();
}

// The order matters. Clearing gInstance turns new calls away, Shutdown wakes a worker waiting in
// Prompt, and only when the count is zero may the window go, since calls in flight can still post
// to it. The lock is released around Shutdown, and the wait releases it too, so that finishing
// calls can count themselves out.
TOxNetCredentialsMgr::~TOxNetCredentialsMgr()
{
    std::unique_lock lock(gInstanceLock);
    if (gInstance == this)
        gInstance = nullptr;
    lock.unlock();
    Shutdown();
    lock.lock();
    gCallsDone.wait(lock, [] { return gCallsInFlight == 0; });
    lock.unlock();
    FWindow.reset();
}

TOxNetCredentialsMgr* TOxNetCredentialsMgr::Instance()
{
    std::lock_guard lock(gInstanceLock);
    return gInstance;
}

void TOxNetCredentialsMgr::SetOnPromptForCredentials(TOxNetCredPromptEvent event)
{
    std::lock_guard lock(FStateLock);
    FOnPromptForCredentials = std::move(event);
}

void TOxNetCredentialsMgr::SetOnLoadCredentials(TOxNetCredLoadCredentialsEvent event)
{
    std::lock_guard lock(FStateLock);
    FOnLoadCredentials = std::move(event);
}

void TOxNetCredentialsMgr::SetOnStoreCredentials(TOxNetCredStoreCredentialsEvent event)
{
    std::lock_guard lock(FStateLock);
    FOnStoreCredentials = std::move(event);
}

void TOxNetCredentialsMgr::SetOnProxyCredentialsChanged(TOxNetCredNotifyEvent event)
{
    std::lock_guard lock(FStateLock);
    FOnProxyCredentialsChanged = std::move(event);
}

QString TOxNetCredentialsMgr::GetProxyUserName() const
{
    std::lock_guard lock(FCredentialsLock);
    return FProxyUserName;
}

QString TOxNetCredentialsMgr::GetProxyPassword() const
{
    std::lock_guard lock(FCredentialsLock);
    return FProxyPassword;
}

void TOxNetCredentialsMgr::LoadCredentials()
{
    // The handler is copied under FStateLock and called after its release, a pattern used for the
    // other handlers too; a handler can then call the setters without blocking on that lock.
    TOxNetCredLoadCredentialsEvent load;
    {
        std::lock_guard lock(FStateLock);
        load = FOnLoadCredentials;
    }
    if (!load)
        return;
    std::lock_guard lock(FCredentialsLock);
    QString encryptedUserName;
    QString encryptedPassword;
    load(this, encryptedUserName, encryptedPassword);
    QString userName;
    QString password;
    try {
        TOxCryptService service;
        PrepareCredentialsService(service);
        // A value that fails to decrypt becomes empty on its own, while an exception empties both.
        // Either way the pair in memory is replaced.
        if (!service.DecryptStringFromBase64(
                encryptedUserName, QString(), smSaltAtEnd, credentialsSaltLength, userName, true))
            userName.clear();
        if (!service.DecryptStringFromBase64(
                encryptedPassword, QString(), smSaltAtEnd, credentialsSaltLength, password, true))
            password.clear();
    } catch (const std::exception&) {
        userName.clear();
        password.clear();
    }
    FProxyUserName = userName;
    FProxyPassword = password;
}

void TOxNetCredentialsMgr::StoreCredentials()
{
    TOxNetCredStoreCredentialsEvent store;
    {
        std::lock_guard lock(FStateLock);
        store = FOnStoreCredentials;
    }
    if (!store)
        return;
    std::lock_guard lock(FCredentialsLock);
    QString encryptedUserName;
    QString encryptedPassword;
    // Any failure returns before the store handler is called, so what was stored earlier is not
    // overwritten with a partial result.
    try {
        TOxCryptService service;
        PrepareCredentialsService(service);
        QString signature;
        if (!service.EncryptStringToBase64(
                FProxyUserName, smNewSalt, credentialsSaltLength, spSaltBehind, encryptedUserName, signature)
            || !service.EncryptStringToBase64(
                FProxyPassword, smNewSalt, credentialsSaltLength, spSaltBehind, encryptedPassword, signature))
            return;
    } catch (const std::exception&) {
        return;
    }
    store(this, encryptedUserName, encryptedPassword);
}

bool TOxNetCredentialsMgr::PromptForServerCredentials(const QString& url, QString& userName, QString& password,
    bool showRemember, bool& remember, QObject* centreOnControl)
{
    return Prompt(ncattServer, url, userName, password, showRemember, remember, centreOnControl);
}

bool TOxNetCredentialsMgr::PromptForProxyCredentials(const QString& url, QString& userName, QString& password,
    bool showRemember, bool& remember, QObject* centreOnControl)
{
    const bool confirmed = Prompt(ncattProxy, url, userName, password, showRemember, remember, centreOnControl);
    // Credentials that were confirmed but not to be remembered go back to the caller only. The
    // inner block releases FCredentialsLock before CredentialsChanged, because StoreCredentials
    // takes the same lock.
    if (confirmed && remember) {
        {
            std::lock_guard lock(FCredentialsLock);
            FProxyUserName = userName;
            FProxyPassword = password;
        }
        CredentialsChanged();
    }
    return confirmed;
}

// Returns false, with the caller's values untouched, when there is no handler, the manager is
// shutting down or no answer came. Once answered, the values are copied back even if the user
// cancelled.
bool TOxNetCredentialsMgr::Prompt(TOxNCAuthTargetType target, const QString& url, QString& userName, QString& password,
    bool showRemember, bool& remember, QObject* centreOnControl)
{
    TOxNetCredPromptEvent handler;
    {
        std::lock_guard lock(FStateLock);
        if (FShuttingDown)
            return false;
        handler = FOnPromptForCredentials;
    }
    if (!handler)
        return false;
    // The main thread must not wait for a message that it would have to handle itself, so it calls
    // the handler directly.
    if (IsMainThread()) {
        bool continueFlag = true;
        handler(this, target, url, userName, password, showRemember, remember, centreOnControl, continueFlag);
        return continueFlag;
    }

    std::lock_guard promptLock(FPromptLock);
    auto request = std::make_shared<TPendingPrompt>();
    request->Record.Target = target;
    request->Record.Url = url;
    request->Record.UserName = userName;
    request->Record.Password = password;
    request->Record.ShowRememberBox = showRemember;
    request->Record.RememberChecked = remember;
    request->Record.CentreOnControl = centreOnControl;
    request->Record.Continue = false;
    {
        std::lock_guard lock(FStateLock);
        // Checked again because shutdown may have begun while this thread waited for FPromptLock.
        // Shutdown raises the flag under FStateLock and sets the event afterwards, so the reset
        // below cannot wipe out its wake-up.
        if (FShuttingDown)
            return false;
        FPending = request;
        FAnswerEvent.ResetEvent();
    }
    const int message = target == ncattProxy ? ProxyPromptMessage : ServerPromptMessage;
    // If posting fails, no answer can come; the wait is skipped and the prompt counts as
    // unanswered.
    if (FWindowHandle.PostMessage(message))
        FAnswerEvent.WaitFor();
    bool answered;
    {
        std::lock_guard lock(FStateLock);
        answered = request->Answered;
        // From here on a late answer finds another FPending and is dropped. The event is left set
        // during shutdown so that no wait can block.
        FPending.reset();
        if (!FShuttingDown)
            FAnswerEvent.ResetEvent();
    }
    if (!answered)
        return false;
    userName = request->Record.UserName;
    password = request->Record.Password;
    remember = request->Record.RememberChecked;
    return request->Record.Continue;
}

void TOxNetCredentialsMgr::Shutdown()
{
    {
        std::lock_guard lock(FStateLock);
        FShuttingDown = true;
    }
    // Stays set, so that no later wait begins either.
    FAnswerEvent.SetEvent();
}

qintptr TOxNetCredentialsMgr::HandleMessage(int message)
{
    switch (message) {
    // Both prompts are handled alike, since the pending record itself holds the target type.
    case ServerPromptMessage:
    case ProxyPromptMessage:
        AnswerPendingPrompt();
        return 0;
    case ProxyCredentialsChangedMessage: {
        TOxNetCredNotifyEvent changed;
        {
            std::lock_guard lock(FStateLock);
            changed = FOnProxyCredentialsChanged;
        }
        if (changed)
            changed(this);
        return 0;
    }
    case StoreCredentialsMessage:
        StoreCredentials();
        return 0;
    default:
        return 0;
    }
}

void TOxNetCredentialsMgr::AnswerPendingPrompt()
{
    std::shared_ptr<TPendingPrompt> request;
    TOxNetCredPromptEvent handler;
    {
        std::lock_guard lock(FStateLock);
        request = FPending;
        handler = FOnPromptForCredentials;
    }
    // The worker stopped waiting (shut down) before its message came.
    if (!request)
        return;
    // The handler works on a copy: the worker may stop waiting meanwhile.
    TOxNCPromptRec record = request->Record;
    // Confirmed unless the handler clears the flag, just as in the direct call on the main thread.
    record.Continue = true;
    auto answer = [this, &request, &record]() {
        std::lock_guard lock(FStateLock);
        // The worker has given up on this request if it is no longer the pending one, so the
        // answer is discarded. Otherwise record and flag are written under the lock before the
        // event wakes the worker.
        if (FPending != request)
            return;
        request->Record = record;
        request->Answered = true;
        FAnswerEvent.SetEvent();
    };
    try {
        if (handler) {
            handler(this, record.Target, record.Url, record.UserName, record.Password, record.ShowRememberBox,
                record.RememberChecked, record.CentreOnControl, record.Continue);
        } else {
            record.Continue = false;
        }
    } catch (...) {
        // A failed dialog counts as cancelled; the worker must not wait on.
        record.Continue = false;
        answer();
        throw;
    }
    answer();
}

// Stores first, then notifies. On the main thread both happen before the return; a worker posts
// them as two messages in that order and does not wait for either.
void TOxNetCredentialsMgr::CredentialsChanged()
{
    const bool onMainThread = IsMainThread();
    if (onMainThread)
        StoreCredentials();
    else
        FWindowHandle.PostMessage(StoreCredentialsMessage);
    TOxNetCredNotifyEvent changed;
    {
        std::lock_guard lock(FStateLock);
        changed = FOnProxyCredentialsChanged;
    }
    if (!changed)
        return;
    if (onMainThread)
        changed(this);
    else
        FWindowHandle.PostMessage(ProxyCredentialsChangedMessage);
}

// Without a manager this returns false, as for a cancelled prompt. The use object spans the whole
// call, including a worker's wait for the answer, so the manager cannot be destroyed beneath it.
bool PromptServerCredentials(const QString& url, QString& userName, QString& password, bool showRemember,
    bool& remember, QObject* centreOnControl)
{
    TOxInstanceUse use;
    if (!use.Manager())
        return false;
    return use.Manager()->PromptForServerCredentials(url, userName, password, showRemember, remember, centreOnControl);
}

bool PromptProxyCredentials(const QString& url, QString& userName, QString& password, bool showRemember, bool& remember,
    QObject* centreOnControl)
{
    TOxInstanceUse use;
    if (!use.Manager())
        return false;
    return use.Manager()->PromptForProxyCredentials(url, userName, password, showRemember, remember, centreOnControl);
}
