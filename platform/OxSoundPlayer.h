#pragma once

#include <QString>

#include <functional>
#include <memory>

struct ca_context;
struct TOxSoundPlayerState;

// What plays the reminder sound; tests record the calls.
class IOxSoundPlayer {
public:
    virtual ~IOxSoundPlayer() = default;
    virtual bool PlayFile(const QString& path) = 0;
    virtual bool PlaySystemSound(const QString& name) = 0;
};

// Plays a sound file or a named sound of the desktop's sound theme through
// libcanberra, which also honours the desktop's switch for event sounds.
// Asynchronous unless Synchronous is set. Destruction waits for the sounds
// under way.
class TOxSoundPlayer : public IOxSoundPlayer {
public:
    // Raises EOxSoundPlayerError when no sound context can be opened; the
    // caller then runs without a player.
    TOxSoundPlayer();
    ~TOxSoundPlayer() override;
    TOxSoundPlayer(const TOxSoundPlayer&) = delete;
    TOxSoundPlayer& operator=(const TOxSoundPlayer&) = delete;

    bool Synchronous = false;

    // False when the path is not a regular file or the library refuses it.
    bool PlayFile(const QString& path) override;
    // False when the name is not a theme name (letters, digits and "-") or
    // the theme has no such sound.
    bool PlaySystemSound(const QString& name) override;

    static bool IsThemeSoundName(const QString& name);

private:
    bool Play(const char* property, const QByteArray& value);

    ca_context* FContext = nullptr;
    std::shared_ptr<TOxSoundPlayerState> FState;
    unsigned FNextId = 1;
};

class EOxSoundPlayerError : public std::exception {
public:
    explicit EOxSoundPlayerError(QByteArray message)
        : FMessage(std::move(message))
    {
    }
    const char* what() const noexcept override { return FMessage.constData(); }

private:
    QByteArray FMessage;
};
