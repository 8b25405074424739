#include "OxUNewVersionAlerter.h"

#include "OxPlatformRegistry.h"
#include "OxUDebugLog.h"
#include "OxUHostInfo.h"
#include "OxUHttpFetch.h"
#include "OxUToolsDate.h"
#include "OxUiThread.h"

#include <QUrl>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

constexpr int AlertMessage = WM_USER + 1;
const char* const AlertKey = "\\Software\\HLV\\Corvelle\\NewVersionAlert";
const char* const LastAlertedVersionValue = "LastAlertedVersion";
const char* const NextAlertDueValue = "NextAlertDue";
const char* const VersionFileUrlValue = "VersionFileUrl";
constexpr int DebugLogLevel = 3;

QByteArray TrimControls(const QByteArray& bytes)
{
    qsizetype start = 0;
    qsizetype end = bytes.size();
    while (start < end && quint8(bytes[start]) <= 32)
        ++start;
    while (end > start && quint8(bytes[end - 1]) <= 32)
        --end;
    return bytes.mid(start, end - start);
}

} // namespace

quint32 VersionTextToNumber(const QString& text, bool* valid)
{
    quint32 number = 0;
    bool isValid = true;
    qsizetype pos = 0;
    for (int part = 0; part < 4; ++part) {
        qsizetype at = pos;
        while (at < text.size() && (text[at] == u' ' || text[at] == u'\t'))
            ++at;
        qsizetype digitsEnd = at;
        quint32 value = 0;
        while (digitsEnd < text.size() && text[digitsEnd] >= u'0' && text[digitsEnd] <= u'9') {
            if (value < 256)
                value = value * 10 + quint32(text[digitsEnd].unicode() - u'0');
            ++digitsEnd;
        }
        if (digitsEnd == at)
            continue; // unreadable: its byte stays 0, the next try starts here again
        if (value >= 256)
            isValid = false;
        number |= (value & 0xFF) << (8 * (3 - part));
        pos = digitsEnd;
        if (pos < text.size() && text[pos] == u'.')
            ++pos;
    }
    if (valid)
        *valid = isValid;
    return isValid ? number : 0;
}

int CompareVersionTexts(const QString& first, const QString& second)
{
    bool firstValid = false;
    bool secondValid = false;
    const quint32 a = VersionTextToNumber(first, &firstValid);
    const quint32 b = VersionTextToNumber(second, &secondValid);
    if (!firstValid || !secondValid)
        return 0;
    // Compared as unsigned: a signed difference would call 200.0 older than 1.0.
    return a < b ? -1 : (a > b ? 1 : 0);
}

struct TOxNewVersionAlerter::TShared {
    mutable std::mutex Lock;
    std::condition_variable Wake;
    bool StopRequested = false;
    bool Finished = true;
    std::atomic_bool Abort { false };

    QString VersionFileUrl;
    unsigned StartupCheckDelay = DefaultStartupCheckDelay;
    unsigned CheckInterval = DefaultCheckInterval;
    QString RegistryPath = QString::fromLatin1(AlertKey);
    unsigned ReminderInterval = DefaultReminderInterval;
    QString LatestVersion;
    QString RunningVersion;
    QString CaFile;
    TOxClock Clock = [] { return NowUtc(); };
    TOxCondition NetworkTest = [] { return IsNetworkConnected(); };
    TOxCondition IsRunning = [] { return true; };
    TOxWindowHandle Window;

    QString Fetch();
    bool Evaluate(const QString& latest);
    void Check();
    void Run();
};

QString TOxNewVersionAlerter::TShared::Fetch()
{
    QString url;
    QString caFile;
    TOxCondition isRunning;
    TOxCondition networkTest;
    {
        std::lock_guard guard(Lock);
        url = VersionFileUrl;
        caFile = CaFile;
        isRunning = IsRunning;
        networkTest = NetworkTest;
    }
    if (!isRunning || !isRunning() || url.isEmpty())
        return {};
    // A forged answer must not raise an alert: only HTTPS with a checked certificate.
    if (QUrl(url).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0) {
        DebugLog(QStringLiteral("Version file address refused, not HTTPS: %1").arg(HttpUrlForLog(url)), DebugLogLevel);
        return {};
    }
    try {
        if (!networkTest || !networkTest())
            return {};
    } catch (...) {
        return {};
    }
    TOxHttpFetch fetch;
    fetch.SetUrl(url);
    fetch.SetHttpsOnly(true);
    fetch.SetCaFile(caFile);
    fetch.SetAbortFlag(&Abort);
    QByteArray body;
    const TOxHttpResponse response = fetch.Get(body, MaxVersionFileBytes);
    if (!response.Completed || response.StatusCode < 200 || response.StatusCode > 299) {
        DebugLog(QStringLiteral("Version file %1 not read: %2 %3")
                     .arg(HttpUrlForLog(url), response.ErrorText)
                     .arg(response.StatusCode),
            DebugLogLevel);
        return {};
    }
    return QString::fromUtf8(TrimControls(body));
}

bool TOxNewVersionAlerter::TShared::Evaluate(const QString& latest)
{
    QString running;
    QString path;
    unsigned reminder = 0;
    TOxClock clock;
    TOxWindowHandle window;
    {
        std::lock_guard guard(Lock);
        running = RunningVersion;
        path = RegistryPath;
        reminder = ReminderInterval;
        clock = Clock;
        window = Window;
    }
    if (CompareVersionTexts(running, latest) >= 0)
        return false;
    TRegistry registry(TRegRootKey::CurrentUser);
    if (!registry.OpenKey(path, true))
        return false;
    QString lastAlerted;
    double nextDue = 0;
    if (!registry.ReadString(QString::fromLatin1(LastAlertedVersionValue), lastAlerted))
        lastAlerted.clear();
    if (!registry.ReadDateTime(QString::fromLatin1(NextAlertDueValue), nextDue))
        nextDue = 0;
    const TOxDateTime now = clock();
    if (latest == lastAlerted && now.Value() < nextDue)
        return false;
    window.PostMessage(AlertMessage);
    registry.WriteString(QString::fromLatin1(LastAlertedVersionValue), latest);
    registry.WriteDateTime(QString::fromLatin1(NextAlertDueValue), (now + double(reminder)).Value());
    return true;
}

void TOxNewVersionAlerter::TShared::Check()
{
    const QString latest = Fetch();
    {
        std::lock_guard guard(Lock);
        LatestVersion = latest;
    }
    if (!latest.isEmpty())
        Evaluate(latest);
}

void TOxNewVersionAlerter::TShared::Run()
{
    std::unique_lock guard(Lock);
    unsigned waitMs = StartupCheckDelay;
    Finished = false;
    while (!StopRequested) {
        const bool woken = Wake.wait_for(guard, std::chrono::milliseconds(waitMs), [this] { return StopRequested; });
        if (woken || StopRequested)
            continue;
        guard.unlock();
        try {
            Check();
        } catch (...) {
            // A failed check waits for the next one.
        }
        guard.lock();
        waitMs = CheckInterval;
    }
    Finished = true;
    guard.unlock();
    Wake.notify_all();
}

TOxNewVersionAlerter::TOxNewVersionAlerter(QObject* parent)
    : QObject(parent)
    , F(std::make_shared<TShared>())
    , FWindow(std::make_unique<TOxMessageWindow>())
{
    F->VersionFileUrl = DefaultVersionFileUrl();
    FVersionDiffsUrl = QString::fromLatin1(NewVersionServer) + QStringLiteral("/VersionDiffs.htm");
    FDownloadUrl = QString::fromLatin1(NewVersionServer) + QStringLiteral("/downloads/software.shtm");
    FWindow->SetHandler([this](int message, quintptr, qintptr) -> qintptr {
        if (message == AlertMessage)
            Q_EMIT AlertDue();
        return 0;
    });
    F->Window = FWindow->Handle();
}

TOxNewVersionAlerter::~TOxNewVersionAlerter()
{
    Stop();
}

QString TOxNewVersionAlerter::DefaultVersionFileUrl()
{
    TRegistry registry(TRegRootKey::CurrentUser);
    QString url;
    if (registry.OpenKeyReadOnly(QString::fromLatin1(AlertKey))
        && registry.ReadString(QString::fromLatin1(VersionFileUrlValue), url) && !url.trimmed().isEmpty())
        return url.trimmed();
    return QString::fromLatin1(NewVersionServer) + QStringLiteral("/Products/cvLatestVersionNum.txt");
}

#define OX_GUARDED_PROPERTY(Type, Name)                                                                                \
    Type TOxNewVersionAlerter::Name() const                                                                            \
    {                                                                                                                  \
        std::lock_guard guard(F->Lock);                                                                                \
        return F->Name;                                                                                                \
    }                                                                                                                  \
    void TOxNewVersionAlerter::Set##Name(Type value)                                                                   \
    {                                                                                                                  \
        std::lock_guard guard(F->Lock);                                                                                \
        F->Name = value;                                                                                               \
    }

OX_GUARDED_PROPERTY(unsigned, StartupCheckDelay)
OX_GUARDED_PROPERTY(unsigned, CheckInterval)
OX_GUARDED_PROPERTY(unsigned, ReminderInterval)

#undef OX_GUARDED_PROPERTY

QString TOxNewVersionAlerter::VersionFileUrl() const
{
    std::lock_guard guard(F->Lock);
    return F->VersionFileUrl;
}

void TOxNewVersionAlerter::SetVersionFileUrl(const QString& url)
{
    std::lock_guard guard(F->Lock);
    F->VersionFileUrl = url.trimmed();
}

QString TOxNewVersionAlerter::RegistryPath() const
{
    std::lock_guard guard(F->Lock);
    return F->RegistryPath;
}

void TOxNewVersionAlerter::SetRegistryPath(const QString& path)
{
    std::lock_guard guard(F->Lock);
    F->RegistryPath = path;
}

QString TOxNewVersionAlerter::RunningVersion() const
{
    std::lock_guard guard(F->Lock);
    return F->RunningVersion;
}

void TOxNewVersionAlerter::SetRunningVersion(const QString& version)
{
    std::lock_guard guard(F->Lock);
    F->RunningVersion = version;
}

void TOxNewVersionAlerter::SetClock(TOxClock clock)
{
    std::lock_guard guard(F->Lock);
    F->Clock = std::move(clock);
}

void TOxNewVersionAlerter::SetNetworkTest(TOxCondition test)
{
    std::lock_guard guard(F->Lock);
    F->NetworkTest = std::move(test);
}

void TOxNewVersionAlerter::SetIsRunning(TOxCondition isRunning)
{
    std::lock_guard guard(F->Lock);
    F->IsRunning = std::move(isRunning);
}

void TOxNewVersionAlerter::SetCaFile(const QString& caFile)
{
    std::lock_guard guard(F->Lock);
    F->CaFile = caFile;
}

void TOxNewVersionAlerter::Start()
{
    {
        std::lock_guard guard(F->Lock);
        if (!F->Finished || F->StopRequested)
            return;
        F->Finished = false;
    }
    std::thread([shared = F] { shared->Run(); }).detach();
}

bool TOxNewVersionAlerter::Stop()
{
    std::unique_lock guard(F->Lock);
    F->StopRequested = true;
    F->Abort = true;
    F->Wake.notify_all();
    const bool ended = F->Wake.wait_for(guard, std::chrono::milliseconds(StopTimeoutMs), [this] { return F->Finished; });
    if (!ended)
        DebugLog(QStringLiteral("The new-version check did not end in time; it ends on its own"), DebugLogLevel);
    return ended;
}

QString TOxNewVersionAlerter::GetLatestVersion() const
{
    std::lock_guard guard(F->Lock);
    return F->LatestVersion;
}

bool TOxNewVersionAlerter::CheckNow()
{
    const QString latest = FetchLatestVersion();
    {
        std::lock_guard guard(F->Lock);
        F->LatestVersion = latest;
    }
    return !latest.isEmpty() && EvaluateLatestVersion(latest);
}

QString TOxNewVersionAlerter::FetchLatestVersion()
{
    return F->Fetch();
}

bool TOxNewVersionAlerter::EvaluateLatestVersion(const QString& latest)
{
    return F->Evaluate(latest);
}

void TOxNewVersionAlerter::NavigateTo(const QString& url)
{
    if (!url.isEmpty() && OnNavigateRequest)
        OnNavigateRequest(this, url);
}
#include "moc_OxUNewVersionAlerter.cpp"
