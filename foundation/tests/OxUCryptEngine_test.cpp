/*
 * Checks key derivation, encryption, hashing, signing, key containers and crypt streams against
 * fixed rules and, where the openssl program is at hand, against its output. The fixture gives
 * each test a private data folder and an engine with a provider; its helpers derive an RC2 key
 * from a password and run whole messages through that key. One key object serves many messages in
 * turn, so several tests also check that it starts afresh after a final, failed or cancelled call.
 * Failures show up either as false with a last-error code or as an exception, and the tests fix
 * which of the two applies.
 */
#include "OxStreams.h"
#include "OxTestSupport.h"
#include "OxUCryptEngine.h"
#include "support/OxOpensslCommand.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <optional>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Key containers live below $XDG_DATA_HOME: each test gets its own.
class DataHomeGuard {
public:
    QString ContainersFolder() const { return FFolder.filePath(QStringLiteral("HLV/Corvelle/KeyContainers")); }

private:
    // Must stay above FDataHome: members are built in declaration order, and the variable takes
    // its value from this folder's path. On destruction the order turns round, so the folder is
    // removed last.
    QTemporaryDir FFolder;
    TOxScopedEnvironment FDataHome { "XDG_DATA_HOME", FFolder.path() };
};

// The data home stands before the engine so that XDG_DATA_HOME already points to the temporary
// folder when the engine is constructed.
class OxUCryptEngine : public testing::Test {
protected:
    DataHomeGuard FDataHome;
    TOxCryptEngine FEngine { true };

    // The key length travels in the upper 16 bits of the flags, so 128 bits become 128 << 16 =
    // 0x800000. A failed derivation is recorded with its system message but does not stop the
    // test, which is why callers that go on to use the key may assert it first.
    std::unique_ptr<TOxCryptKey> DeriveRc2(
        const QByteArray& password, const QByteArray& salt = {}, quint32 keyBits = 128)
    {
        std::unique_ptr<TOxCryptKey> key;
        EXPECT_TRUE(FEngine.DeriveKeyFromPasswordAndSalt(nullptr, password, salt, CALG_RC2, keyBits << 16, key))
            << OxSysErrorMessage(OxGetLastError()).toStdString();
        return key;
    }

    // Encrypts one complete message in two calls. The null target of the first only asks for the
    // padded size, for example 16 for ten bytes; the second takes that size as the room available
    // and answers the bytes written. Both pass true for the final call, so the next message starts
    // a new chain.
    QByteArray Encrypt(TOxCryptKey& key, const QByteArray& plain)
    {
        quint32 size = 0;
        EXPECT_TRUE(
            FEngine.EncryptBuffer(plain.constData(), nullptr, quint32(plain.size()), size, key, nullptr, true, 0));
        QByteArray cipher(int(size), '\0');
        EXPECT_TRUE(FEngine.EncryptBuffer(
            plain.constData(), cipher.data(), quint32(plain.size()), size, key, nullptr, true, 0));
        cipher.truncate(int(size));
        return cipher;
    }

    // Works on a copy, because decryption overwrites its buffer. The count goes in as ciphertext
    // bytes and comes back as plaintext bytes with the padding gone. A failure gives an empty
    // optional and records nothing, so a test can expect it and read the last error itself.
    std::optional<QByteArray> Decrypt(TOxCryptKey& key, const QByteArray& cipher)
    {
        QByteArray plain = cipher;
        quint32 count = quint32(plain.size());
        if (!FEngine.DecryptInPlace(plain.data(), count, key, nullptr, true, 0))
            return std::nullopt;
        plain.truncate(int(count));
        return plain;
    }
};

// Keeps only the nine permission bits. A path that cannot be read gives -1, which no real mode
// equals, so a comparison with 0600 fails as it should.
int ModeOf(const QString& path)
{
    struct stat status { };
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return -1;
    return int(status.st_mode & 0777);
}

// Repeatable test data: 3, 10, 17 and so on, modulo 256. As 7 is odd, the sequence goes through
// 256 different values before it repeats, so swapped or lost blocks change the result.
QByteArray Pattern(int size)
{
    QByteArray bytes(size, '\0');
    for (int index = 0; index < size; ++index)
        bytes[index] = char((index * 7 + 3) & 0xFF);
    return bytes;
}

TEST_F(OxUCryptEngine, PasswordDerivedRc2KeyMatchesOpensslByteForByte)
{
    SKIP_WITHOUT_OPENSSL();
    struct Case {
        const char* Name;
        QByteArray Password;
        QByteArray Salt;
        QByteArray Plain;
    };
    const std::vector<Case> cases {
        { "empty plaintext is one block of padding", "secret", {}, {} },
        { "ten bytes pad to two blocks", "secret", {}, "0123456789" },
        { "a whole block gains a block of padding", "secret", {}, "ABCDEFGH" },
        { "salt goes into the hash after the password", "transport", Pattern(64), Pattern(1000) },
        { "non-ASCII password as UTF-8", QStringLiteral("Pässwörd€").toUtf8(), "s", "Grüße" },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        // The Windows derivation: MD5 over password and salt, its 16 bytes the
        // RC2 key with 128 effective bits; CBC, zero vector, PKCS#5 padding.
        const std::optional<QByteArray> md5 = OpensslMd5(test.Password + test.Salt);
        ASSERT_TRUE(md5.has_value());
        const std::optional<QByteArray> expected = OpensslCipher(QStringLiteral("-rc2-cbc"), *md5, test.Plain);
        ASSERT_TRUE(expected.has_value());

        auto key = DeriveRc2(test.Password, test.Salt);
        ASSERT_TRUE(key);
        // Hex on both sides keeps a mismatch readable in the test output.
        EXPECT_EQ(Encrypt(*key, test.Plain).toHex(), expected->toHex());
        // The input is openssl's ciphertext, so decryption is checked independently of the
        // engine's own encryption. An empty optional also counts as unequal, even where the
        // plaintext is empty.
        EXPECT_EQ(Decrypt(*key, *expected), test.Plain);
    }
}

TEST_F(OxUCryptEngine, DerivedKeyReportsItsLengths)
{
    auto key = DeriveRc2("secret");
    ASSERT_TRUE(key);
    quint32 value = 0;
    // The length is given in bytes, the values come back in bits: 128 for the key, and 64 for a
    // block of 8 bytes.
    quint32 length = sizeof value;
    ASSERT_TRUE(key->GetParam(KP_KEYLEN, &value, length));
    EXPECT_EQ(value, 128u);
    ASSERT_TRUE(key->GetParam(KP_EFFECTIVE_KEYLEN, &value, length));
    EXPECT_EQ(value, 128u);
    EXPECT_EQ(key->GetBlockLength(), 64u);
}

TEST_F(OxUCryptEngine, ShortRc2KeysKeepTheirEffectiveLength)
{
    SKIP_WITHOUT_OPENSSL();
    // A 40-bit or 64-bit RC2 key has as many effective bits as key bits. The
    // effective length must reach the cipher before the key does, or the key
    // schedule is made for 128 bits without any error.
    const QByteArray password = "short key";
    const QByteArray plain = "effective key length";
    const std::optional<QByteArray> md5 = OpensslMd5(password);
    ASSERT_TRUE(md5.has_value());
    for (const auto& [bits, cipher] : std::vector<std::pair<quint32, QString>> {
             { 40, QStringLiteral("-rc2-40-cbc") }, { 64, QStringLiteral("-rc2-64-cbc") } }) {
        SCOPED_TRACE(bits);
        // The shorter key is the front of the same MD5 value: 40 bits take 5 of its 16 bytes, 64
        // bits take 8.
        const std::optional<QByteArray> expected = OpensslCipher(cipher, md5->left(int(bits / 8)), plain);
        ASSERT_TRUE(expected.has_value());
        auto key = DeriveRc2(password, {}, bits);
        ASSERT_TRUE(key);
        quint32 effective = 0;
        quint32 length = sizeof effective;
        ASSERT_TRUE(key->GetParam(KP_EFFECTIVE_KEYLEN, &effective, length));
        EXPECT_EQ(effective, bits);
        EXPECT_EQ(Encrypt(*key, plain).toHex(), expected->toHex());
    }
}

TEST_F(OxUCryptEngine, SettingTheEffectiveLengthChangesTheCipher)
{
    // A 128-bit key cut to 40 effective bits, as Windows 2000 made them.
    auto key = DeriveRc2("effective");
    const QByteArray plain = "some plaintext";
    const QByteArray full = Encrypt(*key, plain);
    const quint32 forty = 40;
    // The parameter is changed on the live key after it has already encrypted a message, so this
    // also shows that the new length takes hold from the next message on.
    ASSERT_TRUE(key->SetParam(KP_EFFECTIVE_KEYLEN, &forty));
    const QByteArray reduced = Encrypt(*key, plain);
    EXPECT_NE(reduced, full);
    EXPECT_EQ(Decrypt(*key, reduced), plain);
    // Zero effective bits are refused with an error code, not an exception.
    const quint32 none = 0;
    EXPECT_FALSE(key->SetParam(KP_EFFECTIVE_KEYLEN, &none));
    EXPECT_EQ(OxGetLastError(), NTE_BAD_DATA);
}

TEST_F(OxUCryptEngine, EncryptBufferTooSmallAnswersThePaddedSize)
{
    auto key = DeriveRc2("secret");
    const QByteArray plain = "0123456789";
    // Room for the ten plain bytes only. Padding brings them to two blocks of 8, so the call must
    // fail and answer 16 as the size to provide.
    QByteArray target(plain.size(), '\0');
    quint32 size = quint32(target.size());
    EXPECT_FALSE(
        FEngine.EncryptBuffer(plain.constData(), target.data(), quint32(plain.size()), size, *key, nullptr, true, 0));
    EXPECT_EQ(OxGetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(size, 16u);

    // In place, the byte count and the capacity are separate arguments. Both are 10 here, which
    // leaves no room for the six bytes of padding.
    quint32 count = quint32(plain.size());
    QByteArray inPlace = plain;
    EXPECT_FALSE(FEngine.EncryptInPlace(inPlace.data(), count, quint32(inPlace.size()), *key, nullptr, true, 0));
    EXPECT_EQ(OxGetLastError(), ERROR_INSUFFICIENT_BUFFER);

    // One block is 8 bytes and the target holds 4. The input is not real ciphertext either, yet
    // the error is about the buffer, not about bad data.
    quint32 targetSize = 4;
    EXPECT_FALSE(FEngine.DecryptBuffer(plain.constData(), target.data(), 8, targetSize, *key, nullptr, true, 0));
    EXPECT_EQ(OxGetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(OxUCryptEngine, DamagedCiphertextIsBadData)
{
    auto key = DeriveRc2("secret");
    const QByteArray cipher = Encrypt(*key, "a value of some length");
    struct Case {
        const char* Name;
        QByteArray Data;
    };
    // The text has 22 bytes and its ciphertext 24, so cutting off 3 leaves 21, which is no
    // multiple of 8. A wrong key shows only in the padding, and by chance about one wrong key in
    // 256 would still produce a valid one; the fixed passwords keep the outcome the same on each
    // run.
    const std::vector<Case> cases {
        { "not a whole number of blocks", cipher.left(cipher.size() - 3) },
        { "nothing at all", QByteArray() },
        { "wrong key gives wrong padding", Encrypt(*DeriveRc2("other"), "a value of some length") },
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.Name);
        // Clears the code left by the previous case, which would otherwise satisfy the check below
        // even if this call set none.
        OxSetLastError(ERROR_SUCCESS);
        QByteArray data = test.Data;
        quint32 count = quint32(data.size());
        // A null buffer is "nothing to do"; give a real one for the empty case.
        data.reserve(8);
        EXPECT_FALSE(FEngine.DecryptInPlace(data.data(), count, *key, nullptr, true, 0));
        EXPECT_EQ(OxGetLastError(), NTE_BAD_DATA);
    }
    // The key is usable again after a failed final call.
    EXPECT_EQ(Decrypt(*key, cipher), QByteArray("a value of some length"));
}

TEST_F(OxUCryptEngine, NonFinalCallsChainLikeOneCall)
{
    auto key = DeriveRc2("chain");
    const QByteArray plain = Pattern(40);
    const QByteArray whole = Encrypt(*key, plain);

    QByteArray first = plain.left(16);
    quint32 count = 16;
    // A call that is not final adds no padding, so 16 bytes fit exactly into a capacity of 16. The
    // key keeps the last cipher block for the next call.
    ASSERT_TRUE(FEngine.EncryptInPlace(first.data(), count, 16, *key, nullptr, false, 0));
    QByteArray rest = plain.mid(16);
    // The remaining 24 bytes are whole blocks, so the final call adds a full block of padding and
    // needs 32 bytes of room.
    rest.resize(rest.size() + 8);
    count = 24;
    ASSERT_TRUE(FEngine.EncryptInPlace(rest.data(), count, quint32(rest.size()), *key, nullptr, true, 0));
    rest.truncate(int(count));
    EXPECT_EQ((first + rest).toHex(), whole.toHex());

    // Only the final call may have a partial block, since that is where padding is added. Five
    // bytes in the middle of a message are therefore bad data, even with 16 bytes of room.
    quint32 oddCount = 5;
    QByteArray odd(16, 'x');
    EXPECT_FALSE(FEngine.EncryptInPlace(odd.data(), oddCount, 16, *key, nullptr, false, 0));
    EXPECT_EQ(OxGetLastError(), NTE_BAD_DATA);
}

TEST_F(OxUCryptEngine, KeyLongerThanTheHashUsesTheWindowsExtension)
{
    SKIP_WITHOUT_OPENSSL();
    // 3DES needs 24 bytes, MD5 gives 16: the key is MD5 of the hash padded to
    // 64 bytes with 0x36, then MD5 of it padded with 0x5C.
    const QByteArray password = "long key";
    const std::optional<QByteArray> hash = OpensslMd5(password);
    ASSERT_TRUE(hash.has_value());
    QByteArray inner(64, char(0x36));
    QByteArray outer(64, char(0x5C));
    // Only the first 16 bytes of each pad are mixed with the hash; the other 48 keep the pad
    // value.
    for (int index = 0; index < hash->size(); ++index) {
        inner[index] = char(inner[index] ^ hash->at(index));
        outer[index] = char(outer[index] ^ hash->at(index));
    }
    const std::optional<QByteArray> first = OpensslMd5(inner);
    const std::optional<QByteArray> second = OpensslMd5(outer);
    ASSERT_TRUE(first && second);
    // The two hashes give 32 bytes, of which 3DES takes the first 24: the whole first hash and
    // half of the second.
    const QByteArray keyBytes = (*first + *second).left(24);
    const QByteArray plain = "triple DES known answer";
    const std::optional<QByteArray> expected = OpensslCipher(QStringLiteral("-des-ede3-cbc"), keyBytes, plain);
    ASSERT_TRUE(expected.has_value());

    std::unique_ptr<TOxCryptKey> key;
    // Flags of 0 name no key length, so the algorithm's own 192 bits apply, which is more than the
    // hash can supply.
    ASSERT_TRUE(FEngine.DeriveKeyFromPassword(nullptr, password, CALG_3DES, 0, key));
    EXPECT_EQ(Encrypt(*key, plain).toHex(), expected->toHex());
}

TEST_F(OxUCryptEngine, HashValueMatchesOpenssl)
{
    SKIP_WITHOUT_OPENSSL();
    const QByteArray data = Pattern(3000);
    const std::optional<QByteArray> expected = OpensslMd5(data);
    ASSERT_TRUE(expected.has_value());

    auto hash = FEngine.CreateHash(nullptr, CALG_MD5, nullptr, 0);
    // Fed in two unequal parts to show that the division of the data does not affect the hash
    // value.
    ASSERT_TRUE(hash->HashData(data.constData(), 1000));
    ASSERT_TRUE(hash->HashData(data.constData() + 1000, 2000));
    quint32 size = 0;
    // A null buffer asks only for the size; the value is fetched by the second call.
    ASSERT_TRUE(hash->GetParam(HP_HASHVAL, nullptr, size));
    EXPECT_EQ(size, 16u);
    QByteArray value(int(size), '\0');
    ASSERT_TRUE(hash->GetParam(HP_HASHVAL, value.data(), size));
    EXPECT_EQ(value.toHex(), expected->toHex());
    // A completed hash takes no more data.
    EXPECT_FALSE(hash->HashData("x", 1));
    EXPECT_EQ(OxGetLastError(), NTE_BAD_HASH_STATE);
}

TEST_F(OxUCryptEngine, UnknownAlgorithmsAndProvidersRaise)
{
    EXPECT_THROW(FEngine.CreateHash(nullptr, 0x1234, nullptr, 0), EOxCryptHashException);
    EXPECT_THROW(FEngine.GenerateKey(nullptr, 0x1234, 0), EOxCryptKeyException);
    EXPECT_THROW(FEngine.CreateProvider({}, QStringLiteral("No Such Provider"), PROV_RSA_FULL, CRYPT_VERIFYCONTEXT),
        EOxCryptServiceProviderException);
    // Without the flag for a new key set, a named container must already exist. The last error is
    // set as well as the exception thrown.
    EXPECT_THROW(
        FEngine.CreateProvider(QStringLiteral("missing"), {}, PROV_RSA_FULL, 0), EOxCryptServiceProviderException);
    EXPECT_EQ(OxGetLastError(), NTE_BAD_KEYSET);
    std::unique_ptr<TOxCryptKey> key;
    // Unlike the calls above, derivation reports a refused length of 256 bits by returning false,
    // and the key pointer stays null.
    EXPECT_FALSE(FEngine.DeriveKeyFromPassword(nullptr, "x", CALG_RC2, 256u << 16, key));
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(OxGetLastError(), NTE_BAD_FLAGS);
}

TEST_F(OxUCryptEngine, ProviderNameIsTheOneAskedFor)
{
    auto provider
        = FEngine.CreateProvider({}, QString::fromLatin1(MS_ENHANCED_PROV), PROV_RSA_FULL, CRYPT_VERIFYCONTEXT);
    EXPECT_EQ(provider->GetProviderName(), QString::fromLatin1(MS_ENHANCED_PROV));
}

TEST_F(OxUCryptEngine, KeyContainerLifeCycle)
{
    // The slash and the dots would lead to another folder if the name were used as a path
    // unchanged.
    const QString name = QStringLiteral("Corvelle Test/../Keys");
    EXPECT_FALSE(FEngine.GetProvider()->ContainerExists(name));

    auto created = FEngine.CreateProvider(name, {}, PROV_RSA_FULL, CRYPT_NEWKEYSET);
    // Starts as true so that the false expected below must come from the call. The return value
    // says only that the question could be answered; the answer itself is in this variable.
    bool exists = true;
    EXPECT_TRUE(FEngine.HasUserKey(created.get(), AT_SIGNATURE, exists));
    EXPECT_FALSE(exists);
    EXPECT_THROW(FEngine.CreateProvider(name, {}, PROV_RSA_FULL, CRYPT_NEWKEYSET), EOxCryptServiceProviderException);
    EXPECT_EQ(OxGetLastError(), NTE_EXISTS);

    auto pair = FEngine.GenerateKey(created.get(), AT_SIGNATURE, CRYPT_EXPORTABLE);
    EXPECT_TRUE(FEngine.HasUserKey(created.get(), AT_SIGNATURE, exists));
    EXPECT_TRUE(exists);
    // Signature and exchange keys are separate places in a container: making one does not fill the
    // other.
    EXPECT_TRUE(FEngine.HasUserKey(created.get(), AT_KEYEXCHANGE, exists));
    EXPECT_FALSE(exists);

    // The name cannot climb out of the containers folder, and only the owner
    // may read the key.
    const QStringList folders = QDir(FDataHome.ContainersFolder()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // A single entry shows that the slash in the name made no nested folders.
    ASSERT_EQ(folders.size(), 1);
    const QString folder = QDir(FDataHome.ContainersFolder()).filePath(folders.first());
    const QFileInfo keyFile(QDir(folder).filePath(QStringLiteral("signature.pem")));
    ASSERT_TRUE(keyFile.exists());
    EXPECT_EQ(ModeOf(keyFile.filePath()), 0600);
    EXPECT_EQ(ModeOf(folder), 0700);
    EXPECT_EQ(ModeOf(FDataHome.ContainersFolder()), 0700);

    // Names compare without regard to case; enumeration gives them back.
    EXPECT_TRUE(FEngine.GetProvider()->ContainerExists(name.toUpper()));
    QStringList names;
    EXPECT_TRUE(FEngine.GetProvider()->EnumContainers(names));
    // The name comes back in its original spelling, although it was just looked up in upper case.
    EXPECT_EQ(names, QStringList { name });

    // Opened again, the container still has its key.
    auto reopened = FEngine.CreateProvider(name.toLower(), {}, PROV_RSA_FULL, 0);
    EXPECT_TRUE(FEngine.HasUserKey(reopened.get(), AT_SIGNATURE, exists));
    EXPECT_TRUE(exists);

    // Deleting still returns a provider object, but one without a handle, so it cannot stand for
    // an open container.
    auto deleted = FEngine.CreateProvider(name, {}, PROV_RSA_FULL, CRYPT_DELETEKEYSET);
    EXPECT_FALSE(deleted->HasHandle());
    EXPECT_FALSE(FEngine.GetProvider()->ContainerExists(name));
}

TEST_F(OxUCryptEngine, SignatureVerifiesHereAndWithOpenssl)
{
    auto container = FEngine.CreateProvider(QStringLiteral("signing"), {}, PROV_RSA_FULL, CRYPT_NEWKEYSET);
    // The returned key object is dropped at once. The pair stays in the container, from where
    // SignHash and CreateUserKey below fetch it.
    FEngine.GenerateKey(container.get(), AT_SIGNATURE, 0);
    const QByteArray data = Pattern(500);

    auto hash = FEngine.CreateHash(container.get(), CALG_MD5, nullptr, 0);
    ASSERT_TRUE(hash->HashData(data.constData(), quint32(data.size())));
    quint32 length = 0;
    // The null buffer asks for the length, which is that of the RSA modulus: 256 bytes for a
    // 2048-bit key.
    ASSERT_TRUE(hash->SignHash(AT_SIGNATURE, 0, nullptr, length));
    EXPECT_EQ(length, 256u);
    QByteArray signature(int(length), '\0');
    ASSERT_TRUE(hash->SignHash(AT_SIGNATURE, 0, signature.data(), length));

    auto pair = TOxCryptKey::CreateUserKey(container.get(), AT_SIGNATURE);
    const QByteArray publicPem = pair->ExportPublicKey();
    // The verifying key is built from the exported public part alone and under the engine's own
    // provider, so the check cannot lean on the signing container.
    auto publicKey = TOxCryptKey::CreateFromPublicKey(FEngine.GetProvider(), publicPem);

    // Verification needs a hash object of its own, filled with the same data, because a completed
    // hash takes no more input.
    auto check = FEngine.CreateHash(nullptr, CALG_MD5, nullptr, 0);
    ASSERT_TRUE(check->HashData(data.constData(), quint32(data.size())));
    EXPECT_TRUE(check->VerifySignature(signature.constData(), length, publicKey.get(), 0));

    QByteArray changed = data;
    // Flips one bit in one byte, the smallest change that must make the signature fail.
    changed[10] = char(changed[10] ^ 1);
    auto other = FEngine.CreateHash(nullptr, CALG_MD5, nullptr, 0);
    ASSERT_TRUE(other->HashData(changed.constData(), quint32(changed.size())));
    EXPECT_FALSE(other->VerifySignature(signature.constData(), length, publicKey.get(), 0));
    EXPECT_EQ(OxGetLastError(), NTE_BAD_SIGNATURE);

    // Returns instead of skipping, so that without openssl the checks above still count as a
    // passed test.
    if (OpensslProgram().isEmpty())
        return;
    // A standard PKCS#1 v1.5 signature over MD5, as openssl checks it.
    QTemporaryDir folder;
    const QString publicFile = folder.filePath(QStringLiteral("public.pem"));
    const QString signatureFile = folder.filePath(QStringLiteral("signature.bin"));
    QFile file(publicFile);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(publicPem);
    // Closing writes out the buffered bytes; openssl opens the file by name and would otherwise
    // find it incomplete.
    file.close();
    QFile signatureOut(signatureFile);
    ASSERT_TRUE(signatureOut.open(QIODevice::WriteOnly));
    signatureOut.write(signature);
    signatureOut.close();
    const std::optional<QByteArray> verdict
        = RunOpenssl({ QStringLiteral("dgst"), QStringLiteral("-md5"), QStringLiteral("-verify"), publicFile,
                         QStringLiteral("-signature"), signatureFile },
            data);
    ASSERT_TRUE(verdict.has_value());
    EXPECT_TRUE(verdict->contains("Verified OK"));
}

TEST_F(OxUCryptEngine, SigningWithoutAKeyPairFails)
{
    auto container = FEngine.CreateProvider(QStringLiteral("empty"), {}, PROV_RSA_FULL, CRYPT_NEWKEYSET);
    auto hash = FEngine.CreateHash(container.get(), CALG_MD5, nullptr, 0);
    quint32 length = 0;
    // The missing key is noticed already when asking for the length. Signing answers false, while
    // opening the user key directly throws.
    EXPECT_FALSE(hash->SignHash(AT_SIGNATURE, 0, nullptr, length));
    EXPECT_EQ(OxGetLastError(), NTE_NO_KEY);
    EXPECT_THROW(TOxCryptKey::CreateUserKey(container.get(), AT_SIGNATURE), EOxCryptKeyException);
}

TEST_F(OxUCryptEngine, StreamBufferIsRoundedToWholeBlocks)
{
    auto key = DeriveRc2("stream");
    TOxMemoryStream inner;
    {
        // 100 becomes 96, which leaves room for 88 bytes of data: writing 88
        // fills it and sends them on at once.
        TOxEncryptionStream stream(inner, 100, *key);
        const QByteArray data = Pattern(88);
        stream.WriteBuffer(data);
        EXPECT_EQ(inner.GetSize(), 88);
        EXPECT_EQ(stream.GetPosition(), 88);
    }
    // No Close was called: leaving the scope finished the message. As 88 bytes are whole blocks, a
    // full block of padding follows, 88 + 8 = 96.
    EXPECT_EQ(inner.GetSize(), 96);

    // One block of the buffer is kept back for padding. A size of 8 therefore leaves no room for
    // data, and 7 or 0 do not even make one block.
    for (const qint64 size : { 8, 7, 0 }) {
        SCOPED_TRACE(size);
        try {
            TOxEncryptionStream stream(inner, size, *key);
            ADD_FAILURE() << "no exception";
        } catch (const EOxCryptStreamException& error) {
            EXPECT_EQ(error.Message(), QStringLiteral("Buffer space is insufficient."));
        }
    }
    EXPECT_THROW(TOxDecryptionStream(inner, 7, *key), EOxCryptStreamException);
}

TEST_F(OxUCryptEngine, TenBytesThroughAnEncryptionStreamBecomeSixteen)
{
    auto key = DeriveRc2("stream");
    QTemporaryDir folder;
    const QString fileName = folder.filePath(QStringLiteral("out.bin"));
    {
        TOxFileStream file(fileName, fmCreate);
        // Declared after the file so that it is destroyed first, while the stream it writes to
        // still exists.
        TOxEncryptionStream stream(file, 1024, *key);
        stream.WriteBuffer(QByteArray("0123456789"));
        stream.Close();
    }
    EXPECT_EQ(QFileInfo(fileName).size(), 16);
}

TEST_F(OxUCryptEngine, StreamsRoundTripAndMatchOneCall)
{
    auto key = DeriveRc2("stream");
    // A 96-byte buffer holds 88 bytes of data, so 87, 88 and 89 lie on either side of the point
    // where it is sent on. Size 0 must still give one block of padding.
    for (const int size : { 0, 1, 87, 88, 89, 1000, 8192 }) {
        SCOPED_TRACE(size);
        const QByteArray plain = Pattern(size);
        TOxMemoryStream cipher;
        // Puts four foreign bytes in front, which shows that the crypt stream starts at the inner
        // stream's current position and leaves earlier content alone.
        cipher.WriteBuffer(QByteArray("head"));
        {
            TOxEncryptionStream stream(cipher, 96, *key);
            // Odd write sizes cross the buffer boundary.
            for (int offset = 0; offset < size; offset += 13)
                stream.WriteBuffer(plain.mid(offset, 13));
            stream.Close();
        }
        EXPECT_EQ(cipher.Bytes().mid(4).toHex(), Encrypt(*key, plain).toHex());

        cipher.SetPosition(4);
        // The buffer differs from the 96 bytes used for writing: buffer sizes do not shape the
        // ciphertext, so the two sides need not agree on one.
        TOxDecryptionStream stream(cipher, 64, *key);
        // Starts at -1 so that even for an empty message the callback has to run and report 0.
        qint64 progressed = -1;
        stream.SetOnProgress([&progressed](qint64 passed) { progressed = passed; });
        // Asks for 20 bytes more than there are: Read must stop at the end of the message and
        // answer the true length, without counting padding.
        QByteArray back(size + 20, '\0');
        const qint64 read = stream.Read(back.data(), back.size());
        EXPECT_EQ(read, size);
        back.truncate(int(read));
        EXPECT_EQ(back, plain);
        EXPECT_EQ(stream.GetPosition(), size);
        EXPECT_EQ(progressed, size);
    }
}

TEST_F(OxUCryptEngine, CryptStreamsRefuseTheWrongDirectionAndSeeking)
{
    auto key = DeriveRc2("stream");
    TOxMemoryStream inner;
    char byte = 0;
    TOxEncryptionStream encrypting(inner, 64, *key);
    EXPECT_THROW(encrypting.Read(&byte, 1), EOxCryptStreamException);
    // This would not move the stream at all, since it stands at 0, and is refused all the same.
    EXPECT_THROW(encrypting.Seek(0, soBeginning), EOxCryptStreamException);
    EXPECT_THROW(encrypting.Seek(1, soCurrent), EOxCryptStreamException);
    encrypting.Close();
    TOxDecryptionStream decrypting(inner, 64, *key);
    EXPECT_THROW(decrypting.Write(&byte, 1), EOxCryptStreamException);
    EXPECT_THROW(decrypting.Seek(0, soEnd), EOxCryptStreamException);
    try {
        decrypting.Write(&byte, 1);
    } catch (const EOxCryptStreamException& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Invalid stream operation"));
    }
}

TEST_F(OxUCryptEngine, DamagedStreamRaisesDecryptError)
{
    auto key = DeriveRc2("stream");
    TOxMemoryStream inner;
    // 30 bytes encrypt to 32. Cutting at 20 leaves two whole blocks and half of a third, so the
    // message cannot be completed.
    inner.WriteBuffer(Encrypt(*key, Pattern(30)).left(20));
    inner.SetPosition(0);
    TOxDecryptionStream stream(inner, 64, *key);
    QByteArray back(64, '\0');
    try {
        stream.Read(back.data(), back.size());
        ADD_FAILURE() << "no exception";
    } catch (const EOxCryptStreamException& error) {
        // Only the fixed first line is compared, as further text may follow it.
        EXPECT_TRUE(error.Message().startsWith(QStringLiteral("Error decrypting stream data.\r\n")));
    }
}

TEST_F(OxUCryptEngine, EngineStreamsRoundTripWithProgress)
{
    auto key = DeriveRc2("engine stream");
    // The sizes lie around 1024, the piece in which the engine handles a stream: 1024 fills one
    // exactly, 1025 needs a second for a single byte.
    for (const int size : { 0, 8, 1024, 1025, 5000 }) {
        SCOPED_TRACE(size);
        const QByteArray plain = Pattern(size);
        TOxMemoryStream source;
        source.WriteBuffer(plain);
        source.SetPosition(0);
        TOxMemoryStream cipher;
        std::vector<qint64> positions;
        ASSERT_TRUE(FEngine.EncryptStream(
            source, cipher, *key, nullptr, 0, [&positions](qint64 position, qint64 maximum, bool&) {
                EXPECT_EQ(maximum, 100);
                positions.push_back(position);
            }));
        // An empty source gives an empty target and no progress calls. This differs from the
        // buffer calls and from TOxEncryptionStream, which write a block of padding for it.
        if (size == 0) {
            EXPECT_EQ(cipher.GetSize(), 0);
            EXPECT_TRUE(positions.empty());
            continue;
        }
        // Apart from the empty case, working in pieces gives the same bytes as one call for the
        // whole message, with padding only at the end.
        EXPECT_EQ(cipher.Bytes().toHex(), Encrypt(*key, plain).toHex());
        ASSERT_FALSE(positions.empty());
        EXPECT_EQ(positions.front(), 0);
        EXPECT_EQ(positions.back(), 100);

        cipher.SetPosition(0);
        TOxMemoryStream back;
        ASSERT_TRUE(FEngine.DecryptStream(cipher, back, *key, nullptr, 0));
        EXPECT_EQ(back.Bytes(), plain);
    }
}

TEST_F(OxUCryptEngine, CancelledStreamAnswersTrueWithAShorterTarget)
{
    auto key = DeriveRc2("engine stream");
    const QByteArray plain = Pattern(5000);
    TOxMemoryStream source;
    source.WriteBuffer(plain);
    source.SetPosition(0);
    TOxMemoryStream cipher;
    int calls = 0;
    // The callback counts first and then compares, so it cancels on its second call. The first
    // comes at position 0, the second after one piece, which leaves 1024 bytes without padding. As
    // the answer is still true, a caller has to remember the cancellation itself.
    EXPECT_TRUE(FEngine.EncryptStream(
        source, cipher, *key, nullptr, 0, [&calls](qint64, qint64, bool& cancel) { cancel = ++calls == 2; }));
    EXPECT_EQ(cipher.GetSize(), 1024);
    // The key starts the next message afresh.
    EXPECT_EQ(Encrypt(*key, "after").toHex(), Encrypt(*DeriveRc2("engine stream"), "after").toHex());
}

TEST_F(OxUCryptEngine, RandomBytesNeedAProvider)
{
    QByteArray first(64, '\0');
    QByteArray second(64, '\0');
    ASSERT_TRUE(FEngine.GenRandom(first.data(), 64));
    ASSERT_TRUE(FEngine.GenRandom(second.data(), 64));
    // Two equal runs of 64 random bytes are so unlikely that equality would mean the buffer was
    // not filled.
    EXPECT_NE(first, second);

    // An engine built with false has no provider of its own, so the request fails by its return
    // value and not by an exception.
    TOxCryptEngine bare(false);
    EXPECT_FALSE(bare.GenRandom(first.data(), 64));
}

} // namespace
