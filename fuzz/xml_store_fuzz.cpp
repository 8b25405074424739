// Settings stores (".xto") read from any file: opening the registered file,
// walking every key, reading every value, and the document's text.
#include "FuzzSupport.h"
#include "OxStringList.h"
#include "OxXMLStore.h"

#include <QFile>

#include <exception>

namespace {

const QString StoreId = QStringLiteral("{04F7D838-5E63-4A86-B031-18B472B3660C}");

void Walk(TOxXMLKey* key, int depth)
{
    if (key == nullptr || depth > 100)
        return;
    (void)key->GetName();
    TOxStringList values;
    key->GetValues(values);
    for (int i = 0; i < values.GetCount(); ++i) {
        const QString name = values.GetName(i);
        QString text;
        int number = 0;
        (void)key->TryReadString(name, text);
        (void)key->TryReadInteger(name, number);
        try {
            (void)key->ReadBool(name);
        } catch (const std::exception&) {
        }
    }
    for (int i = 0; i < key->GetKeyCount(); ++i)
        Walk(key->GetKey(i), depth + 1);
}

void Configure(TOxXMLStore& store)
{
    store.Scope = ssCurrentUser;
    store.SetID(StoreId);
    store.AppName = QStringLiteral("Corvelle");
    store.SetOptions(xsoNodeAutoIndent);
}

// The registration is written once: every write of the registry goes to
// disk, which would slow each input down to a crawl. Opening reads it.
QString RegisteredFile()
{
    static const QString fileName = [] {
        const QString name = OxFuzzCleanFolder(QStringLiteral("store")) + QStringLiteral("/Corvelle.xto");
        TOxXMLStore store;
        Configure(store);
        store.Register(name);
        return name;
    }();
    return fileName;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OxFuzzInit();
    const QString fileName = RegisteredFile();
    {
        QFile file(fileName);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        file.write(reinterpret_cast<const char*>(data), qint64(size));
    }
    TOxXMLStore store;
    Configure(store);
    try {
        if (store.Open()) {
            Walk(store.RootKey(), 0);
            (void)store.DocumentText();
        }
    } catch (const std::exception&) {
    }
    try {
        store.Close(false);
    } catch (const std::exception&) {
    }
    return 0;
}
