/*
 * Checks which names count as theme sounds, that a played wave file reaches the audio device with
 * its samples unchanged, which inputs are refused, and that a library that can't be loaded ends in
 * an exception. The fixture points HOME and the driver choice at a temporary setup before a test
 * builds its player, so sound ends up in a raw file that the tests can compare or find absent.
 */
#include "OxLazyLibrary.h"
#include "OxSoundPlayer.h"
#include "OxTestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(SoundPlayerNames, OnlyPlainThemeNamesPass)
{
    struct TCase {
        const char* Name;
        bool Valid;
    };
    // The last name is split into two literals because a \x escape takes in every hex digit after
    // it: written as one, the c of "ckchen" would join \xb6.
    const TCase cases[] = {
        { "alarm-clock-elapsed", true },
        { "bell", true },
        { "dialog-warning2", true },
        { "", false },
        { "../alarm", false },
        { "/usr/share/sounds/x.oga", false },
        { "two words", false },
        { "bell.oga", false },
        { "gl\xc3\xb6"
          "ckchen",
            false },
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TOxSoundPlayer::IsThemeSoundName(QString::fromUtf8(c.Name)), c.Valid) << c.Name;
}

// libcanberra's ALSA driver plays into ALSA's file plugin, which a private
// configuration in a temporary home sets up as the default device.
class SoundPlayerAlsaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OxEnsureCoreApplication();
        ASSERT_TRUE(Home.isValid());
        Output = Home.filePath(QStringLiteral("out.raw"));
        QFile config(Home.filePath(QStringLiteral(".asoundrc")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        // The null slave discards the sound while the file plugin writes a copy without a header,
        // so out.raw holds bare frames.
        config.write(QStringLiteral("pcm.!default { type file; slave.pcm \"null\"; file \"%1\"; format \"raw\" }\n")
                         .arg(Output)
                         .toUtf8());
        // Closing flushes the configuration to disk before a player makes ALSA read it.
        config.close();
        Wav = Home.filePath(QStringLiteral("tone.wav"));
        const auto written = OxRunPython(QStringLiteral(R"(
import struct, sys, wave
w = wave.open(sys.argv[1], 'wb')
w.setnchannels(1)
w.setsampwidth(2)
w.setframerate(8000)
w.writeframes(b''.join(struct.pack('<h', (i * 37) % 3000 - 1500) for i in range(4000)))
w.close()
)"),
            {}, { Wav });
        ASSERT_TRUE(written.has_value());
    }

    // Has to stay above HomeVariable: members are initialised in the order of declaration, and
    // HomeVariable's initialiser calls Home.path().
    QTemporaryDir Home;
    TOxScopedEnvironment HomeVariable { "HOME", Home.path() };
    TOxScopedEnvironment Driver { "CANBERRA_DRIVER", QByteArray("alsa") };
    QString Output;
    QString Wav;
};

TEST_F(SoundPlayerAlsaTest, AFileReachesTheDeviceWithItsFrames)
{
    TOxSoundPlayer player;
    // The output is read right after PlayFile returns, so playback has to be finished by then.
    player.Synchronous = true;
    ASSERT_TRUE(player.PlayFile(Wav));
    QFile wav(Wav);
    ASSERT_TRUE(wav.open(QIODevice::ReadOnly));
    // The canonical header of a PCM wave file is 44 bytes.
    const QByteArray frames = wav.readAll().mid(44);
    QFile raw(Output);
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_EQ(raw.readAll(), frames);
}

TEST_F(SoundPlayerAlsaTest, WhatIsNoRegularFileOrThemeSoundIsRefused)
{
    TOxSoundPlayer player;
    player.Synchronous = true;
    EXPECT_FALSE(player.PlayFile(Home.path()));
    EXPECT_FALSE(player.PlayFile(QStringLiteral("/dev/zero")));
    EXPECT_FALSE(player.PlayFile(Home.filePath(QStringLiteral("missing.wav"))));
    EXPECT_FALSE(player.PlayFile(QString()));
    // This name has a valid form and fails for want of a sound; the next one fails already by its
    // form.
    EXPECT_FALSE(player.PlaySystemSound(QStringLiteral("no-such-sound-in-any-theme")));
    EXPECT_FALSE(player.PlaySystemSound(QStringLiteral("../tone")));
    EXPECT_FALSE(QFile::exists(Output));
}

TEST(SoundPlayerLibrary, AMissingLibraryIsAnErrorTheCallerCanCatch)
{
    // As a local object it makes its second call on every way out of the test, also when FAIL
    // returns early.
    struct TSubstitute {
        TSubstitute() { TOxLazyLibrary::SubstituteForTests("libcanberra.so.0", "libcanberra-corvelle-missing.so.0"); }
        ~TSubstitute() { TOxLazyLibrary::SubstituteForTests("libcanberra.so.0", QByteArray()); }
    } substitute;
    try {
        TOxSoundPlayer player;
        FAIL() << "a player without its library";
    } catch (const EOxSoundPlayerError& error) {
        EXPECT_TRUE(QByteArray(error.what()).startsWith("libcanberra-corvelle-missing.so.0 could not be loaded: "))
            << error.what();
    }
}

} // namespace
