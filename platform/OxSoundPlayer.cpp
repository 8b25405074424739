#include "OxSoundPlayer.h"

#include <canberra.h>
#include <condition_variable>
#include <mutex>
#include <sys/stat.h>

namespace {

struct TOxPlayWait {
    std::mutex Mutex;
    std::condition_variable Done;
    bool Finished = false;
};

void PlayFinished(ca_context*, uint32_t, int, void* userdata)
{
    auto* wait = static_cast<TOxPlayWait*>(userdata);
    std::lock_guard<std::mutex> lock(wait->Mutex);
    wait->Finished = true;
    wait->Done.notify_all();
}

} // namespace

TOxSoundPlayer::TOxSoundPlayer()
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
    if (FContext)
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
    const uint32_t id = FNextId++;
    bool played = false;
    if (Synchronous) {
        TOxPlayWait wait;
        played = ca_context_play_full(FContext, id, properties, PlayFinished, &wait) == CA_SUCCESS;
        // The callback comes only for a sound that started.
        if (played) {
            std::unique_lock<std::mutex> lock(wait.Mutex);
            wait.Done.wait(lock, [&] { return wait.Finished; });
        }
    } else {
        played = ca_context_play_full(FContext, id, properties, nullptr, nullptr) == CA_SUCCESS;
    }
    ca_proplist_destroy(properties);
    return played;
}
