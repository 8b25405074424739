// The text decoders that read outside data: base64, quoted-printable,
// uuencoding, URL escapes, encoded words, byte-order marks and the
// enciphered base64 of stored passwords.
#include "FuzzSupport.h"
#include "OxStreams.h"
#include "OxUBlobPacking.h"
#include "OxUToolsEncoding.h"

#include <exception>

namespace {

// Runs one decoder and swallows its standard exceptions, so a refusal does not keep the later
// decoders from the same input. Anything else thrown still ends the run.
template <typename F> void Guarded(F&& action)
{
    try {
        action();
    } catch (const std::exception&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OxFuzzInit();
    const QByteArray bytes = OxFuzzBytes(data, size);
    // Latin-1 turns each byte into one character, so nothing is lost; UTF-8 replaces malformed
    // sequences.
    const QString latin = QString::fromLatin1(bytes);
    const QString utf8 = QString::fromUtf8(bytes);

    Guarded([&] { (void)Base64DecodeString(latin); });
    // At most four characters, one base64 group; a shorter input gives a shorter group.
    Guarded([&] { (void)Base64DecodeGroup(QStringView(latin).left(4)); });
    Guarded([&] {
        // Small enough to be outgrown: 88 characters without padding stand for 66 bytes.
        char buffer[64];
        (void)Base64DecodeToBuffer(latin, buffer, sizeof buffer);
    });
    Guarded([&] { (void)UrlDecode(utf8); });
    Guarded([&] { (void)DetectBOM(bytes); });
    Guarded([&] { (void)DecodeTextBuffer(bytes); });
    Guarded([&] { (void)DecipherBase64(latin, 0x1234, 256); });
    Guarded([&] { (void)QuotedPrintableDecode(bytes); });
    Guarded([&] { (void)QuotedPrintableDecode(utf8); });
    Guarded([&] { (void)UUDecodeText(bytes); });
    Guarded([&] {
        QString charset;
        QByteArray decoded;
        (void)DecodeEncodedWord(bytes, charset, decoded);
    });
    Guarded([&] {
        TOxMemoryStream source;
        source.WriteBuffer(bytes);
        // Back to the start, so the decoder reads what was just written.
        source.SetPosition(0);
        TOxMemoryStream target;
        (void)Base64DecodeStreamLines(source, target);
    });
    return 0;
}
