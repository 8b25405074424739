#include "OxSoundPlayer.h"

#include "OxLazyLibrary.h"

#include <canberra.h>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>

// What the player and the library's reports share. libcanberra's ALSA
// driver still works on a sound for a moment after reporting it finished, and
// destroying the context meanwhile corrupts memory (seen under load): the
// player waits for every report and a grace time after the last one.
struct TOxSoundPlayerState {
    std::mutex Mutex;
    std::condition_variable Changed;
    int Outstanding = 0;
    std::chrono::steady_clock::time_point LastFinished;
};

namespace {

// Opened with the first player: only the reminders play sounds.
struct TCanberraApi {
    decltype(&ca_context_create) context_create = nullptr;
    decltype(&ca_context_open) context_open = nullptr;
    decltype(&ca_context_destroy) context_destroy = nullptr;
    decltype(&ca_context_play_full) context_play_full = nullptr;
    decltype(&ca_proplist_create) proplist_create = nullptr;
    decltype(&ca_proplist_sets) proplist_sets = nullptr;
    decltype(&ca_proplist_destroy) proplist_destroy = nullptr;
    decltype(&ca_strerror) strerror = nullptr;
};
TCanberraApi Canberra;

TOxLazyLibrary& CanberraLibrary()
{
    static TOxLazyLibrary library("libcanberra.so.0", [](TOxLazyLibrary& canberra) {
        canberra.Resolve(Canberra.context_create, "ca_context_create");
        canberra.Resolve(Canberra.context_open, "ca_context_open");
        canberra.Resolve(Canberra.context_destroy, "ca_context_destroy");
        canberra.Resolve(Canberra.context_play_full, "ca_context_play_full");
        canberra.Resolve(Canberra.proplist_create, "ca_proplist_create");
        canberra.Resolve(Canberra.proplist_sets, "ca_proplist_sets");
        canberra.Resolve(Canberra.proplist_destroy, "ca_proplist_destroy");
        canberra.Resolve(Canberra.strerror, "ca_strerror");
    });
    return library;
}

constexpr auto OxFinishGrace = std::chrono::milliseconds(500);
constexpr auto OxReportPatience = std::chrono::minutes(10);

struct TOxPlayReport {
    std::shared_ptr<TOxSoundPlayerState> State;
    bool Finished = false;
};

// The report comes on the library's thread, possibly after the call that
// started the sound returned: it owns its record.
void PlayFinished(ca_context*, uint32_t, int, void* userdata)
{
    std::unique_ptr<std::shared_ptr<TOxPlayReport>> reference(static_cast<std::shared_ptr<TOxPlayReport>*>(userdata));
    TOxPlayReport& report = **reference;
    std::lock_guard<std::mutex> lock(report.State->Mutex);
    report.Finished = true;
    --report.State->Outstanding;
    report.State->LastFinished = std::chrono::steady_clock::now();
    report.State->Changed.notify_all();
}

} // namespace

TOxSoundPlayer::TOxSoundPlayer()
    : FState(std::make_shared<TOxSoundPlayerState>())
{
    if (!CanberraLibrary().Load())
        throw EOxSoundPlayerError(CanberraLibrary().ErrorText().toUtf8());
    int result = Canberra.context_create(&FContext);
    if (result == CA_SUCCESS)
        result = Canberra.context_open(FContext);
    if (result != CA_SUCCESS) {
        if (FContext)
            Canberra.context_destroy(FContext);
        FContext = nullptr;
        throw EOxSoundPlayerError(QByteArray("Unable to open the sound library: ") + Canberra.strerror(result));
    }
}

TOxSoundPlayer::~TOxSoundPlayer()
{
    if (!FContext)
        return;
    {
        std::unique_lock<std::mutex> lock(FState->Mutex);
        FState->Changed.wait_for(lock, OxReportPatience, [this] { return FState->Outstanding <= 0; });
        const auto graceEnd = FState->LastFinished + OxFinishGrace;
        lock.unlock();
        if (std::chrono::steady_clock::now() < graceEnd)
            std::this_thread::sleep_until(graceEnd);
    }
    Canberra.context_destroy(FContext);
}

bool TOxSoundPlayer::IsThemeSoundName(const QString& name)
{
    if (name.isEmpty())
        return false;
    for (QChar c : name)
        if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != QLatin1Char('-'))
            return false;
    return true;
}

bool TOxSoundPlayer::PlayFile(const QString& path)
{
    const QByteArray local = path.toLocal8Bit();
    struct stat info { };
    // Devices and pipes would be read without end.
    if (local.isEmpty() || ::stat(local.constData(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return Play(CA_PROP_MEDIA_FILENAME, local);
}

bool TOxSoundPlayer::PlaySystemSound(const QString& name)
{
    if (!IsThemeSoundName(name))
        return false;
    return Play(CA_PROP_EVENT_ID, name.toLatin1());
}

bool TOxSoundPlayer::Play(const char* property, const QByteArray& value)
{
    if (!FContext)
        return false;
    ca_proplist* properties = nullptr;
    if (Canberra.proplist_create(&properties) != CA_SUCCESS)
        return false;
    Canberra.proplist_sets(properties, property, value.constData());
    Canberra.proplist_sets(properties, CA_PROP_EVENT_DESCRIPTION, "Reminder");
    auto report = std::make_shared<TOxPlayReport>();
    report->State = FState;
    {
        std::lock_guard<std::mutex> lock(FState->Mutex);
        ++FState->Outstanding;
    }
    auto* reference = new std::shared_ptr<TOxPlayReport>(report);
    const bool played
        = Canberra.context_play_full(FContext, FNextId++, properties, PlayFinished, reference) == CA_SUCCESS;
    Canberra.proplist_destroy(properties);
    std::unique_lock<std::mutex> lock(FState->Mutex);
    if (!played) {
        // A refused start may still be reported; its record is left to that
        // report rather than freed under it.
        if (!report->Finished)
            --FState->Outstanding;
        return false;
    }
    if (Synchronous)
        FState->Changed.wait_for(lock, OxReportPatience, [&] { return report->Finished; });
    return true;
}
