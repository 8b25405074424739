#include "OxSoundPlayer.h"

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
    int result = ca_context_create(&FContext);
    if (result == CA_SUCCESS)
        result = ca_context_open(FContext);
    if (result != CA_SUCCESS) {
        if (FContext)
            ca_context_destroy(FContext);
        FContext = nullptr;
        throw EOxSoundPlayerError(QByteArray("Unable to open the sound library: ") + ca_strerror(result));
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
    ca_context_destroy(FContext);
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
    if (ca_proplist_create(&properties) != CA_SUCCESS)
        return false;
    ca_proplist_sets(properties, property, value.constData());
    ca_proplist_sets(properties, CA_PROP_EVENT_DESCRIPTION, "Reminder");
    auto report = std::make_shared<TOxPlayReport>();
    report->State = FState;
    {
        std::lock_guard<std::mutex> lock(FState->Mutex);
        ++FState->Outstanding;
    }
    auto* reference = new std::shared_ptr<TOxPlayReport>(report);
    const bool played = ca_context_play_full(FContext, FNextId++, properties, PlayFinished, reference) == CA_SUCCESS;
    ca_proplist_destroy(properties);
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
