#pragma once

#include "OxDateTime.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class TOxMessageWindow;

// A version text as a 32-bit number: up to four decimal numbers, the first in
// the highest byte. A number that cannot be read leaves its byte 0 (and the
// rest of the text then contributes nothing); a number of 256 or more makes
// the whole text invalid.
quint32 VersionTextToNumber(const QString& text, bool* valid = nullptr);
// Below 0 when the first is older, 0 when equal or either text is invalid.
int CompareVersionTexts(const QString& first, const QString& second);

// The maker's web server. The version file is only ever read over HTTPS from
// this host (or the host the setting names); nothing is downloaded on its own.
inline constexpr char NewVersionServer[] = "https://www.corvelle-software.com";

// Asks the maker's server, once a day on a thread of its own, for the latest
// version and raises AlertDue on the UI thread when it is newer than the
// running one, at most once per reminder interval for the same version.
class TOxNewVersionAlerter : public QObject {
    Q_OBJECT

public:
    using TOxClock = std::function<TOxDateTime()>;
    using TOxCondition = std::function<bool()>;

    static constexpr unsigned DefaultStartupCheckDelay = 120000;
    static constexpr unsigned DefaultCheckInterval = 86400000;
    static constexpr unsigned DefaultReminderInterval = 30;
    static constexpr unsigned DefaultTransitionDuration = 800;
    static constexpr unsigned DefaultAlertShowDuration = 300000;
    // How long Stop waits for the thread to notice.
    static constexpr int StopTimeoutMs = 5000;
    // A version file is a few characters; anything longer is not one.
    static constexpr qint64 MaxVersionFileBytes = 4096;

    explicit TOxNewVersionAlerter(QObject* parent = nullptr);
    ~TOxNewVersionAlerter() override;

    // The address of the version file: the setting "VersionFileUrl" under the
    // alert key when present, else the maker's server. Only https is fetched.
    static QString DefaultVersionFileUrl();
    QString VersionFileUrl() const;
    void SetVersionFileUrl(const QString& url);
    QString VersionDiffsUrl() const { return FVersionDiffsUrl; }
    void SetVersionDiffsUrl(const QString& url) { FVersionDiffsUrl = url; }
    QString DownloadUrl() const { return FDownloadUrl; }
    void SetDownloadUrl(const QString& url) { FDownloadUrl = url; }
    unsigned StartupCheckDelay() const;
    void SetStartupCheckDelay(unsigned ms);
    unsigned CheckInterval() const;
    void SetCheckInterval(unsigned ms);
    QString RegistryPath() const;
    void SetRegistryPath(const QString& path);
    unsigned ReminderInterval() const;
    void SetReminderInterval(unsigned days);
    unsigned TransitionDuration() const { return FTransitionDuration; }
    void SetTransitionDuration(unsigned ms) { FTransitionDuration = ms; }
    unsigned AlertShowDuration() const { return FAlertShowDuration; }
    void SetAlertShowDuration(unsigned ms) { FAlertShowDuration = ms; }
    // The program's version compared with the server's.
    QString RunningVersion() const;
    void SetRunningVersion(const QString& version);

    // Test seams, set before Start: the UTC clock, the network test, whether
    // the program is running (application state 2), an authority bundle.
    void SetClock(TOxClock clock);
    void SetNetworkTest(TOxCondition test);
    void SetIsRunning(TOxCondition isRunning);
    void SetCaFile(const QString& caFile);

    // Starts the thread (once).
    void Start();
    // Tells the thread to end and waits up to StopTimeoutMs; a thread still
    // inside a request is told to abort it. Answers whether it ended in time;
    // one that did not is left to end on its own and can no longer reach the
    // alerter.
    bool Stop();

    // Empty before a check succeeded.
    QString GetLatestVersion() const;

    // One check as the thread makes it: fetch, store, evaluate. Answers
    // whether an alert was raised.
    bool CheckNow();
    // The latest version text, or empty when any step fails.
    QString FetchLatestVersion();
    // Compares and consults the alert state; true when an alert is posted.
    bool EvaluateLatestVersion(const QString& latest);

    // Opens the differences or download page (the more-information window's buttons).
    std::function<void(QObject* sender, const QString& url)> OnNavigateRequest;
    void NavigateTo(const QString& url);

Q_SIGNALS:
    // On the UI thread: show the alert.
    void AlertDue();
    // On the UI thread: show the more-information window.
    void MoreInfoRequested();

public:
    void ShowMoreInfo() { Q_EMIT MoreInfoRequested(); }

private:
    struct TShared;
    std::shared_ptr<TShared> F;
    std::unique_ptr<TOxMessageWindow> FWindow;
    QString FVersionDiffsUrl;
    QString FDownloadUrl;
    unsigned FTransitionDuration = DefaultTransitionDuration;
    unsigned FAlertShowDuration = DefaultAlertShowDuration;
};
