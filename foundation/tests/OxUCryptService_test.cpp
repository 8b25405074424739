/*
 * Checks TOxCryptService and the field value helpers in two ways: against MD5 and RC2 results
 * computed by the openssl command, and by round trips through the service itself. The usual order
 * is password, Init, then a salt that is set, made or taken from the input, and last the
 * encryption or decryption. Where a sender and a receiver appear, the tests carry over only the
 * password, the salt and, for signatures, the public key. Failure tests look at the last error or
 * the exception text, and several also check that outputs are cleared. The fixture points the data
 * folder and the registry root into a temporary folder, so settings written by one test do not
 * reach the next.
 */
#include "OxPlatformRegistry.h"
#include "OxTestSupport.h"
#include "OxUCryptService.h"
#include "OxULogFile.h"
#include "OxUToolsEncoding.h"
#include "support/OxOpensslCommand.h"

#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <vector>

#include <gtest/gtest.h>

namespace {

class OxUCryptService : public testing::Test {
protected:
    // Must stay the first member: the two environment objects below build their values from its
    // path, and members are destroyed in reverse order, so the folder outlives both.
    QTemporaryDir FFolder;
    TOxScopedEnvironment FDataHome { "XDG_DATA_HOME", FFolder.filePath(QStringLiteral("data")) };
    TOxScopedEnvironment FRegistry { TRegistry::RootEnvironmentVariable, FFolder.filePath(QStringLiteral("registry")) };

    // Static and handed the service, so that tests can prepare local objects and the signed
    // fixture can prepare its two members.
    static void Prepare(TOxCryptService& service, const QByteArray& password)
    {
        service.SetPassword(password);
        service.Init();
    }
};

// Gives repeatable bytes that are easy to tell apart. The step 11 is odd, so no value repeats
// within 256 bytes. With seed 9 the bytes start 9, 20, 31.
QByteArray Pattern(int size, int seed = 3)
{
    QByteArray bytes(size, '\0');
    for (int index = 0; index < size; ++index)
        bytes[index] = char((index * 11 + seed) & 0xFF);
    return bytes;
}

// The RC2 ciphertext the derivation gives, computed by openssl alone: MD5
// over password and salt is the key, CBC with a zero vector.
std::optional<QByteArray> ExpectedCiphertext(
    const QByteArray& password, const QByteArray& salt, const QByteArray& plain)
{
    // The order matters: password first, salt after it. The 16 bytes of the digest serve directly
    // as the RC2 key.
    const std::optional<QByteArray> key = OpensslMd5(password + salt);
    if (!key)
        return std::nullopt;
    return OpensslCipher(QStringLiteral("-rc2-cbc"), *key, plain);
}

TEST_F(OxUCryptService, Base64OutputPlacesTheSaltAsAsked)
{
    // The expected bytes come from the openssl command, so without it there is nothing to compare
    // with.
    SKIP_WITHOUT_OPENSSL();
    const QByteArray password = "transport password";
    const QByteArray salt = Pattern(64, 9);
    const QByteArray plain = "a body of some length";
    const std::optional<QByteArray> cipher = ExpectedCiphertext(password, salt, plain);
    ASSERT_TRUE(cipher.has_value());
    struct Case {
        TOxSaltPlacement Placement;
        QByteArray Expected;
    };
    // The salt is fixed, so one ciphertext serves all three cases and only its surroundings
    // differ. The 21 plaintext bytes are padded to 24. With the 64 salt bytes in front or behind,
    // the decoded result has 88 bytes.
    for (const Case& test : std::vector<Case> {
             { spNoSalt, *cipher }, { spSaltInFront, salt + *cipher }, { spSaltBehind, *cipher + salt } }) {
        SCOPED_TRACE(int(test.Placement));
        TOxCryptService service;
        Prepare(service, password);
        // smKeepSalt below encrypts with the salt set here. A new salt would give a ciphertext
        // that openssl could not have computed beforehand. The salt length 0 in that call fits, as
        // no salt is cut from the input.
        ASSERT_TRUE(service.SetSalt(salt.constData(), quint32(salt.size())));
        QString data;
        QString signature;
        ASSERT_TRUE(service.EncryptToBase64(plain, smKeepSalt, 0, test.Placement, data, signature));
        // Compared as hex so that a mismatch prints readable text instead of raw bytes.
        EXPECT_EQ(Base64DecodeString(data).toHex(), test.Expected.toHex());
        EXPECT_TRUE(signature.isEmpty());
    }
}

TEST_F(OxUCryptService, SaltTakenFromTheInput)
{
    SKIP_WITHOUT_OPENSSL();
    const QByteArray password = "pw";
    const QByteArray salt = Pattern(16, 1);
    const QByteArray plain = "the rest is plaintext";
    const std::optional<QByteArray> cipher = ExpectedCiphertext(password, salt, plain);
    ASSERT_TRUE(cipher.has_value());
    // The service cuts 16 bytes off the start or end of the input, uses them as the salt and
    // encrypts only the rest. With spNoSalt the salt is left out of the result, so both modes must
    // give the same bare ciphertext.
    for (const TOxSaltMode mode : { smSaltAtStart, smSaltAtEnd }) {
        SCOPED_TRACE(int(mode));
        TOxCryptService service;
        Prepare(service, password);
        const QByteArray input = mode == smSaltAtStart ? salt + plain : plain + salt;
        QString data;
        QString signature;
        ASSERT_TRUE(service.EncryptToBase64(input, mode, 16, spNoSalt, data, signature));
        EXPECT_EQ(Base64DecodeString(data).toHex(), cipher->toHex());

        TOxCryptService receiver;
        Prepare(receiver, password);
        // Decryption finds the salt by the same mode, so it has to be put back on the side that
        // the mode names.
        const QByteArray stored = mode == smSaltAtStart ? salt + *cipher : *cipher + salt;
        QString text;
        // The last argument skips the signature check. It is needed here because the signature
        // passed is empty.
        ASSERT_TRUE(receiver.DecryptStringFromBase64(Base64EncodeString(stored), {}, mode, 16, text, true));
        EXPECT_EQ(text, QString::fromUtf8(plain));
    }
}

TEST_F(OxUCryptService, ShortInputForTheSaltIsAnInvalidParameter)
{
    TOxCryptService service;
    Prepare(service, "pw");
    QString data;
    QString signature;
    // The input has 5 bytes and the call asks for a 16-byte salt, so it must fail before anything
    // is encrypted.
    EXPECT_FALSE(service.EncryptToBase64("short", smSaltAtStart, 16, spNoSalt, data, signature));
    EXPECT_EQ(OxGetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(data.isEmpty());
    // Filled beforehand so that the check below proves the failing call clears the text, not just
    // that it was empty all along.
    QString text = QStringLiteral("old");
    EXPECT_FALSE(service.DecryptStringFromBase64(Base64EncodeString("short"), {}, smSaltAtEnd, 16, text, true));
    EXPECT_EQ(OxGetLastError(), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(text.isEmpty());
}

TEST_F(OxUCryptService, StoredFieldIsSaltThenRc2UnderTheFieldPassword)
{
    SKIP_WITHOUT_OPENSSL();
    const QString value = QStringLiteral("user@example.org — pässword");
    const QByteArray stored = Base64DecodeString(EncryptFieldValue(value));
    // A stored field is 64 salt bytes followed by the ciphertext. Without this check, a result
    // that is too short would show up only as a confusing openssl failure.
    ASSERT_GT(stored.size(), 64);
    const QByteArray salt = stored.left(64);
    const std::optional<QByteArray> key = OpensslMd5(TOxBuiltInSecrets::FieldPassword() + salt);
    ASSERT_TRUE(key.has_value());
    // The last argument asks for decryption. Comparing the result as UTF-8 also fixes the
    // encoding, since the value holds characters outside ASCII.
    const std::optional<QByteArray> plain = OpensslCipher(QStringLiteral("-rc2-cbc"), *key, stored.mid(64), true);
    ASSERT_TRUE(plain.has_value());
    EXPECT_EQ(QString::fromUtf8(*plain), value);
}

TEST_F(OxUCryptService, FieldValuesRoundTripWithANewSaltEachTime)
{
    // The values cover one byte, exactly one 8-byte block, which padding extends to 16, multi-byte
    // UTF-8, and a text of many blocks.
    for (const QString& value : { QStringLiteral("a"), QStringLiteral("exactly8"), QStringLiteral("Grüße, 世界"),
             QString(300, QLatin1Char('x')) }) {
        SCOPED_TRACE(value.toStdString());
        const QString first = EncryptFieldValue(value);
        const QString second = EncryptFieldValue(value);
        EXPECT_NE(first, second);
        // The 300 characters become 304 bytes, with the salt 368, and so 492 Base64 characters.
        // Even at that length the text must stay on one line.
        EXPECT_FALSE(first.contains(QLatin1Char('\n')));
        EXPECT_EQ(DecryptFieldValue(first), value);
        EXPECT_EQ(DecryptFieldValue(second), value);
    }
    // An empty value is stored as an empty text, without salt or padding, and reads back as empty.
    EXPECT_EQ(EncryptFieldValue(QString()), QString());
    EXPECT_EQ(DecryptFieldValue(QString()), QString());
}

TEST_F(OxUCryptService, DamagedFieldValuesRaise)
{
    QByteArray stored = Base64DecodeString(EncryptFieldValue(QStringLiteral("secret value")));
    // The 12 bytes of the value are padded to 16. The offsets used below rely on this layout of a
    // 64-byte salt and two 8-byte blocks.
    ASSERT_EQ(stored.size(), 64 + 16);
    // In CBC mode a bit flipped in one ciphertext block flips the same bit in the next plaintext
    // block. The padding here is four bytes of value 4, so 0x04 becomes 0x84, which is no possible
    // count for an 8-byte block.
    QByteArray flippedPadding = stored;
    // The last byte of the next-to-last block flips the padding count.
    flippedPadding[64 + 7] = char(flippedPadding[64 + 7] ^ 0x80);
    struct Case {
        const char* Name;
        QByteArray Data;
        quint32 Error;
    };
    // The error depends on where the data stops. With 63 bytes the salt itself is incomplete,
    // which is a parameter error. With 64 no ciphertext is left, and with 77 there are 13 bytes,
    // no multiple of 8, so both are bad data.
    const std::vector<Case> cases {
        { "shorter than the salt", stored.left(63), ERROR_INVALID_PARAMETER },
        { "only the salt", stored.left(64), NTE_BAD_DATA },
        { "cut inside a block", stored.left(64 + 13), NTE_BAD_DATA },
        { "padding damaged", flippedPadding, NTE_BAD_DATA },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        try {
            DecryptFieldValue(Base64EncodeString(test.Data));
            // Records the failure without leaving the test, so the remaining cases still run.
            ADD_FAILURE() << "no exception";
        } catch (const EOxCryptServiceException& error) {
            EXPECT_EQ(error.Message(), QStringLiteral("Error decrypting value. ") + OxSysErrorMessage(test.Error));
        }
    }
}

TEST_F(OxUCryptService, BuiltInSecretsComeFromTheSettingWithTheSameDefault)
{
    const QByteArray field = TOxBuiltInSecrets::FieldPassword();
    const QByteArray proxy = TOxBuiltInSecrets::ProxyCredentialsPassword();
    EXPECT_EQ(field.size(), 9);
    EXPECT_EQ(proxy.size(), 10);
    // Encrypted before the setting changes, so this value belongs to the built-in password.
    const QString stored = EncryptFieldValue(QStringLiteral("kept"));

    TRegistry registry(TRegRootKey::LocalMachine);
    ASSERT_TRUE(registry.OpenKey(TOxBuiltInSecrets::SettingsKey, true));
    // The setting holds the password first enciphered, then Base64 encoded. Writing it in plain
    // form would not test the decoding that FieldPassword has to do.
    registry.WriteString(TOxBuiltInSecrets::FieldPasswordValue, Base64EncodeString(EncipherString("other", 0x4938)));
    // The new value must show at once in the same process, so a password kept from the first call
    // above would fail here.
    EXPECT_EQ(TOxBuiltInSecrets::FieldPassword(), QByteArray("other"));
    EXPECT_EQ(TOxBuiltInSecrets::ProxyCredentialsPassword(), proxy);
    // A field stored under the other password does not read with this one. A
    // wrong key usually fails the padding check, but about one time in 256 the
    // garbage ends in valid padding and decrypts to other text.
    try {
        EXPECT_NE(DecryptFieldValue(stored), QStringLiteral("kept"));
    } catch (const EOxCryptServiceException&) {
    }

    // A setting that holds nothing usable falls back to the built-in value.
    registry.WriteString(TOxBuiltInSecrets::FieldPasswordValue, QString());
    // Once the setting is empty, the field stored at the start must be readable again.
    EXPECT_EQ(TOxBuiltInSecrets::FieldPassword(), field);
    EXPECT_EQ(DecryptFieldValue(stored), QStringLiteral("kept"));
}

TEST_F(OxUCryptService, NoPasswordNoSessionKey)
{
    TOxCryptService service;
    // Init succeeds without a password. The lack shows only later, and with two different errors:
    // making a key reports the password, while using the absent key reports the session key.
    service.Init();
    EXPECT_EQ(service.GetSessionKey(), nullptr);
    EXPECT_FALSE(service.MakeSessionKey());
    EXPECT_EQ(OxGetLastError(), ERROR_INVALID_PASSWORD);
    quint32 count = 4;
    quint32 signatureLength = 0;
    char data[16] = {};
    EXPECT_FALSE(service.EncryptBufInPlace(data, nullptr, sizeof data, count, signatureLength, true));
    EXPECT_EQ(OxGetLastError(), ERROR_NO_USER_SESSION_KEY);
    quint32 outCount = sizeof data;
    EXPECT_FALSE(service.DecryptBuf(data, data, nullptr, 8, outCount, 0, true, true));
    EXPECT_EQ(OxGetLastError(), ERROR_NO_USER_SESSION_KEY);
}

TEST_F(OxUCryptService, InPlaceBuffersRoundTripAsTheTransportUsesThem)
{
    TOxCryptService sender;
    Prepare(sender, "shared");
    // The salt has to exist before the session key, because the key is derived from password and
    // salt together.
    ASSERT_TRUE(sender.MakeSalt(64));
    ASSERT_TRUE(sender.MakeSessionKey());
    const QByteArray plain = Pattern(100);
    quint32 count = quint32(plain.size());
    quint32 signatureLength = 0;
    // With a null buffer the call encrypts nothing and only answers the size needed: 100 bytes
    // padded to the next multiple of 8 give 104.
    ASSERT_TRUE(sender.EncryptBufInPlace(nullptr, nullptr, 0, count, signatureLength, true));
    EXPECT_EQ(count, 104u);
    QByteArray buffer = plain;
    buffer.resize(int(count));
    // The count goes in as the plaintext length and comes out as the ciphertext length. The size
    // query left 104 in it, so without this reset the four spare bytes would be encrypted as if
    // they were text.
    count = quint32(plain.size());
    ASSERT_TRUE(sender.EncryptBufInPlace(buffer.data(), nullptr, quint32(buffer.size()), count, signatureLength, true));
    EXPECT_EQ(count, 104u);

    quint32 saltLength = 0;
    // A null buffer asks for the length alone, and the second call then fetches the bytes.
    ASSERT_TRUE(sender.GetSalt(nullptr, saltLength));
    QByteArray salt(int(saltLength), '\0');
    ASSERT_TRUE(sender.GetSalt(salt.data(), saltLength));

    TOxCryptService receiver;
    Prepare(receiver, "shared");
    receiver.SetSalt(salt.constData(), saltLength);
    ASSERT_TRUE(receiver.MakeSessionKey());
    // Here the count goes in as 104 and comes out as 100, so the comparison below takes only that
    // many bytes.
    ASSERT_TRUE(receiver.DecryptBufInPlace(buffer.data(), nullptr, count, 0, true, false));
    EXPECT_EQ(buffer.left(int(count)), plain);
}

TEST_F(OxUCryptService, GetSaltAnswersTheLengthItNeeds)
{
    TOxCryptService service;
    const QByteArray salt = Pattern(64);
    service.SetSalt(salt.constData(), 64);
    QByteArray buffer(63, '\0');
    // One byte too few: the call must fail and still raise the length to the 64 bytes it needs.
    quint32 length = 63;
    EXPECT_FALSE(service.GetSalt(buffer.data(), length));
    EXPECT_EQ(OxGetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(length, 64u);
    // A null pointer with length 0 removes the salt, after which a query succeeds and answers 0.
    service.SetSalt(nullptr, 0);
    EXPECT_TRUE(service.GetSalt(nullptr, length));
    EXPECT_EQ(length, 0u);
}

TEST_F(OxUCryptService, KeyContainerNeedsAName)
{
    TOxCryptService service;
    service.SetUseKeyContainer(true);
    try {
        // Unlike the buffer calls, which return false and set the last error, Init reports this by
        // an exception.
        service.Init();
        ADD_FAILURE() << "no exception";
    } catch (const EOxCryptServiceException& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("The cryptographic key container name is empty."));
    }
}

// Adds a sender that signs from a named key container and a receiver that holds only the public
// half of the key. Both use the same password, so a failure in these tests comes from the
// signature and not from the session key.
class OxUCryptServiceSigned : public OxUCryptService {
protected:
    void SetUp() override
    {
        // The container and its name have to be set before Prepare, since Init raises when the
        // name is empty.
        FSender.SetUseKeyContainer(true);
        FSender.SetKeyContainerName(QStringLiteral("Corvelle Sender"));
        Prepare(FSender, "signed");
        // Needs the provider that Init opened. The sender is never handed the pair; creating it in
        // the sender's provider is enough for later signing.
        auto pair = TOxCryptKey::CreateUserKey(FSender.Engine().GetProvider(), AT_SIGNATURE);
        Prepare(FReceiver, "signed");
        FReceiver.SetVerificationKey(
            TOxCryptKey::CreateFromPublicKey(FReceiver.Engine().GetProvider(), pair->ExportPublicKey()));
    }

    TOxCryptService FSender;
    TOxCryptService FReceiver;
};

TEST_F(OxUCryptServiceSigned, SignedTextVerifies)
{
    QString data;
    QString signature;
    ASSERT_TRUE(
        FSender.EncryptStringToBase64(QStringLiteral("signed text"), smNewSalt, 64, spSaltBehind, data, signature));
    EXPECT_FALSE(signature.isEmpty());
    QString text;
    // smSaltAtEnd with 64 mirrors the spSaltBehind and 64 used for encryption. The final false
    // demands that the signature is checked.
    ASSERT_TRUE(FReceiver.DecryptStringFromBase64(data, signature, smSaltAtEnd, 64, text, false));
    EXPECT_EQ(text, QStringLiteral("signed text"));
}

TEST_F(OxUCryptServiceSigned, FailedSignatureGivesNoPlaintext)
{
    QString data;
    QString signature;
    ASSERT_TRUE(
        FSender.EncryptStringToBase64(QStringLiteral("signed text"), smNewSalt, 64, spSaltBehind, data, signature));
    QString otherData;
    QString otherSignature;
    // Yields a signature that is valid under the same key but for other data, so the receiver must
    // tie the signature to the text and not merely to the signer.
    ASSERT_TRUE(FSender.EncryptStringToBase64(
        QStringLiteral("other text"), smNewSalt, 64, spSaltBehind, otherData, otherSignature));
    QByteArray damaged = Base64DecodeString(signature);
    // Flipping one bit after decoding keeps the length and the Base64 form intact, so only the
    // signature check itself can notice.
    damaged[5] = char(damaged[5] ^ 1);
    struct Case {
        const char* Name;
        QString Signature;
    };
    for (const Case& test : std::vector<Case> { { "missing", QString() }, { "damaged", Base64EncodeString(damaged) },
             { "of another text", otherSignature } }) {
        SCOPED_TRACE(test.Name);
        QString text = QStringLiteral("left over");
        EXPECT_FALSE(FReceiver.DecryptStringFromBase64(data, test.Signature, smSaltAtEnd, 64, text, false));
        EXPECT_EQ(OxGetLastError(), NTE_BAD_SIGNATURE);
        EXPECT_TRUE(text.isEmpty());
    }
    // Skipping the check is the caller's explicit choice.
    QString text;
    EXPECT_TRUE(FReceiver.DecryptStringFromBase64(data, QString(), smSaltAtEnd, 64, text, true));
    EXPECT_EQ(text, QStringLiteral("signed text"));
}

TEST_F(OxUCryptServiceSigned, MissingSignatureLeavesNothingInTheBuffer)
{
    QString data;
    QString signature;
    const QByteArray plain = "plaintext that must not leak";
    ASSERT_TRUE(FSender.EncryptToBase64(plain, smNewSalt, 64, spSaltInFront, data, signature));
    // The 16 spare bytes leave room for the padded text, 32 bytes for these 28, so a short buffer
    // cannot be the cause of the failure.
    QByteArray target(plain.size() + 16, '\0');
    quint32 count = quint32(target.size());
    EXPECT_FALSE(FReceiver.DecryptFromBase64(data, QString(), smSaltAtStart, 64, target.data(), count, false));
    EXPECT_EQ(OxGetLastError(), NTE_BAD_SIGNATURE);
    EXPECT_EQ(count, 0u);
    // A count of 0 alone would not prove that nothing was written, so the bytes of the buffer are
    // searched too.
    EXPECT_FALSE(target.contains("plaintext"));
}

TEST_F(OxUCryptService, TraceNeverHoldsThePassword)
{
    const QString logName = FFolder.filePath(QStringLiteral("crypt.log"));
    TOxLogFile log;
    log.SetFilePath(logName);
    TOxCryptService service;
    // Attached before the password is set, so that a trace made by SetPassword or Init would also
    // land in the file.
    service.SetLogFile(&log);
    service.SetPassword(QStringLiteral("VerySecretPassword"));
    service.Init();
    QString data;
    QString signature;
    ASSERT_TRUE(
        service.EncryptStringToBase64(QStringLiteral("VerySecretValue"), smNewSalt, 64, spSaltBehind, data, signature));
    QString text;
    ASSERT_TRUE(service.DecryptStringFromBase64(data, {}, smSaltAtEnd, 64, text, true));
    QFile file(logName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray trace = file.readAll();
    // These two lines prove that tracing was active. Without them the check below would also pass
    // on an empty file.
    EXPECT_TRUE(trace.contains("MakeSessionKey key created"));
    EXPECT_TRUE(trace.contains("Provider = Microsoft Enhanced Cryptographic Provider v1.0"));
    // The password and the encrypted value share this prefix, so one search covers both.
    EXPECT_FALSE(trace.contains("VerySecret"));
}

} // namespace
