/*
 * Has python3 parse a MIME message and turns the answer into a TOxPythonMimeMessage. The message
 * goes to the script's standard input, and one JSON object comes back. Both sides use the same key
 * names, so a key changed in the script must change in the C++ code too.
 */
#include "OxPythonMimeReader.h"

#include "OxTestSupport.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Missing headers become empty strings, so each key is present in the answer. Payloads travel as
// base64, since JSON can't hold raw bytes. Only direct parts are listed: a nested multipart is one
// entry with an empty payload, and a message that is not multipart has no parts.
const char* const ReaderScript = R"(
import base64, json, sys
from email import policy
from email.parser import BytesParser

def defects(part):
    return [type(d).__name__ for d in part.defects]

message = BytesParser(policy=policy.default).parsebytes(sys.stdin.buffer.read())
answer = {
    "subject": str(message["Subject"] or ""),
    "from": str(message["From"] or ""),
    "type": message.get_content_type(),
    "boundary": message.get_boundary() or "",
    "defects": defects(message),
    "parts": [],
}
if message.is_multipart():
    for part in message.iter_parts():
        answer["parts"].append({
            "type": part.get_content_type(),
            "charset": part.get_content_charset() or "",
            "location": str(part["Content-Location"] or ""),
            "encoding": str(part["Content-Transfer-Encoding"] or ""),
            "payload": base64.b64encode(part.get_payload(decode=True) or b"").decode("ascii"),
            "defects": defects(part),
        })
print(json.dumps(answer))
)";

QStringList Strings(const QJsonValue& value)
{
    // A missing key or a value that is no array gives an empty list.
    QStringList result;
    for (const QJsonValue& entry : value.toArray())
        result << entry.toString();
    return result;
}

} // namespace

TOxPythonMimeMessage OxReadMimeWithPython(const QByteArray& message)
{
    TOxPythonMimeMessage result;
    const std::optional<QByteArray> output = OxRunPython(QString::fromLatin1(ReaderScript), message);
    if (!output)
        return result;
    const QJsonObject top = QJsonDocument::fromJson(*output).object();
    // Output that is not valid JSON ends up as an empty object here, while a real answer has its
    // keys even for an empty message. Read therefore stays false only on failure.
    if (top.isEmpty())
        return result;
    result.Read = true;
    result.Subject = top.value(QStringLiteral("subject")).toString();
    result.From = top.value(QStringLiteral("from")).toString();
    result.ContentType = top.value(QStringLiteral("type")).toString();
    result.Boundary = top.value(QStringLiteral("boundary")).toString();
    result.Defects = Strings(top.value(QStringLiteral("defects")));
    for (const QJsonValue& entry : top.value(QStringLiteral("parts")).toArray()) {
        const QJsonObject object = entry.toObject();
        TOxPythonMimePart part;
        part.ContentType = object.value(QStringLiteral("type")).toString();
        part.Charset = object.value(QStringLiteral("charset")).toString();
        part.Location = object.value(QStringLiteral("location")).toString();
        part.Encoding = object.value(QStringLiteral("encoding")).toString();
        // Undoes the script's base64: "SGk=" becomes "Hi".
        part.Payload = QByteArray::fromBase64(object.value(QStringLiteral("payload")).toString().toLatin1());
        part.Defects = Strings(object.value(QStringLiteral("defects")));
        result.Parts << part;
    }
    return result;
}
